#pragma once

// The trim control: one panel per live parameter that trims a map (the first ten), each with
// the parameter's live value, four step buttons, an entry field and a PROGRAM button. Stepping
// or typing sends the parameter's new raw value through the link window at once; PROGRAM asks
// the ECU to take the trim into its map. A panel shows a value only once the ECU has it: the
// live value, or the link window's confirmation of a write. Offline nothing is sent.

#include "calprog/link/LinkServices.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "platform/os/WindowMessages.h"

#include <QFrame>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

inline constexpr int kMaxVirtualPots = 10;
inline constexpr int kVirtualPotWidth = 73;
inline constexpr int kVirtualPotHeight = 233;
inline constexpr int kStepMilliseconds = 250;
// The window's design size, kept when no parameter trims a map.
inline constexpr int kVirtualPotFormWidth = 427;
inline constexpr int kVirtualPotFormHeight = 443;

// The definition indexes of the parameters that get panels: those that trim a map, in
// definition order, at most ten.
std::vector<int> TrimParameters(const model::Ini<model::Stdcom>* definition);

// The window's client size for n panels, and panel i's left edge (all at top 5).
struct ClientSize
{
    int width = 0;
    int height = 0;
};
ClientSize VirtualPotClientSize(int panels);
int VirtualPotLeft(int panel);

// Step modes: 0 up by 10, 1 up by 1, 2 down by 1, 3 down by 10.
int StepOfMode(int mode);

// What a character typed into a panel's entry does.
enum class EntryChar
{
    Insert,     // goes into the text as it is
    Type,       // a digit or ".": goes in, and the user is typing
    Drop,       // dropped
    Program,    // "p": programs the trim
    RemoveSign, // "+" or "=" while typing
    StepUp,     // "+" or "=" otherwise
    AddSign,    // "-" while typing
    StepDown,   // "-" otherwise
};
EntryChar ClassifyEntryChar(char c, bool typing);
// The entry's text with a leading "-" put in front or taken away.
std::string EntryWithSign(const std::string& text, bool negative);

class TVirtualPot : public QFrame
{
    Q_OBJECT

public:
    // calibration: the one the program is online with; the parameter is one of its definition.
    // context: the main window's services and the data server the panel reads through.
    TVirtualPot(int parameter, model::CalibrationRef calibration, LinkContext context,
                QWidget* owner);
    ~TVirtualPot() override;

    os::WindowHandle Handle() const;

    void FastIncMouseDown() { StepButtonDown(0); }
    void SlowIncMouseDown() { StepButtonDown(1); }
    void SlowDecMouseDown() { StepButtonDown(2); }
    void FastDecMouseDown() { StepButtonDown(3); }
    void FastIncMouseUp() { StepButtonUp(); }
    void SlowIncMouseUp() { StepButtonUp(); }
    void SlowDecMouseUp() { StepButtonUp(); }
    void FastDecMouseUp() { StepButtonUp(); }
    void TimerTimer();
    void ProgramClick();
    // True when the key is consumed.
    bool EditKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void EditKeyUp();
    // True when the character is consumed (dropped or acted on instead of typed).
    bool EditKeyPress(char c);
    void Step(int n);
    // WM_LIVEVALUE, and every further one already queued for the panel.
    void OnLiveValue(const os::WindowMessage& message);
    // The link window's confirmation of a write of the parameter.
    void OnParameterConfirmed(int parameter, int raw);

    int Parameter() const { return parameter_; }
    int TrimRaw() const { return trimRaw_; }
    int StepMode() const { return stepMode_; }
    bool Typing() const { return typing_; }
    bool Stepping() const { return stepping_; }
    bool Subscribed() const { return subscribed_; }

    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* FastInc = nullptr;
    QPushButton* SlowInc = nullptr;
    QPushButton* SlowDec = nullptr;
    QPushButton* FastDec = nullptr;
    QPushButton* Program = nullptr;
    QTimer* Timer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StepButtonDown(int mode);
    void StepButtonUp();
    void Send(int raw);
    void EnterPressed();
    void ProgramTrim();
    void Dispatch(const os::WindowMessage& message);
    const model::Param<model::Stdcom>* Item() const;

    int parameter_;
    model::CalibrationRef calibration_;
    LinkContext context_;
    int32_t trimRaw_ = 0;
    int stepMode_ = 0;
    bool typing_ = false;
    bool stepping_ = false;
    bool subscribed_ = false;
    std::unique_ptr<ui::WindowOwner> messages_;
    // While the link has lost its ECU the trim read last is not the ECU's now: the entry says
    // the ECU is off line (unless the user is editing it) until a value comes after it answers.
    std::unique_ptr<model::LiveLinkWatch> linkWatch_;
    void LinkLostChanged(bool lost);
};

class TVirtualPotForm : public QWidget
{
    Q_OBJECT

public:
    // A panel for each parameter of the calibration's definition that trims a map.
    TVirtualPotForm(Qt::WindowStates state, model::CalibrationRef calibration, LinkContext context,
                    QWidget* owner);
    TVirtualPotForm(model::CalibrationRef calibration, LinkContext context, QWidget* owner);
    ~TVirtualPotForm() override;

    int Count() const { return count_; }
    TVirtualPot* Panel(int i) const { return panels_[std::size_t(i)]; }
    const std::array<int, kMaxVirtualPots>& Parameters() const { return parameters_; }

    void FormShow();
    void FormActivate();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Build();

    model::CalibrationRef calibration_;
    LinkContext context_;
    int count_ = 0;
    bool closed_ = false;

    friend TVirtualPotForm* VirtualPotForm();
    std::array<int, kMaxVirtualPots> parameters_{};
    std::array<TVirtualPot*, kMaxVirtualPots> panels_{};
    QWidget* activationFrame_ = nullptr;
};

// The trim control while it is open; null otherwise.
TVirtualPotForm* VirtualPotForm();

} // namespace qyr::link
