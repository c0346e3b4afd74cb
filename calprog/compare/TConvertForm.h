#pragma once

// The calibration converter, TConvertForm ("Qyr Converter"): turns a calibration of one
// installed ECU type and version into one for another. The target is loaded into the current
// slot with a zeroed image and the source into the compare slot; items pair by name, then on
// request by comm code, then by hand; Finish reports what stayed unset in the notes and saves.
// Whatever the outcome, closing frees both slots.
#include "calprog/compare/Conversion.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::compare {

// Posted by the window to itself on its first activation.
inline constexpr uint32_t WM_STARTCONVERSION = 0x0400 + 1;

// What the converter asks of the main window.
class ConvertHost
{
public:
    virtual ~ConvertHost() = default;

    // The "Open Calibration" dialog (kind 1); false after a cancel. filterType and
    // filterVersion: the ECU of the filter entry chosen in it, empty when none.
    virtual bool ChooseSource(std::string& file, std::string& filterType,
                              std::string& filterVersion) = 0;

    struct Target
    {
        std::string type;           // at most 8 characters
        std::string version;        // at most 5
        std::string definitionFile; // empty when the registry holds none for the pair
    };
    // The picker of installed ECU types and versions with the pair preselected; false after a
    // cancel (or when nothing is installed: the picker has said so).
    virtual bool ChooseTarget(QWidget* owner, const std::string& type, const std::string& version,
                              Target& target) = 0;
    // The "Open Calibration" dialog for calibrations of one ECU (identity: 8 characters of
    // type, 5 of version); the chosen file's folder becomes the calibrations folder. False
    // after a cancel.
    virtual bool ChooseCalibrationOf(const std::string& identity, std::string& file) = 0;
    // TMainForm::CalibrationChanged.
    virtual void CalibrationChanged() = 0;
    // TMainForm::SaveCalibrationAs with the proposed name; true when the file was written.
    virtual bool SaveCalibrationAs(const std::string& proposedName) = 0;
};

class TConvertForm : public QDialog
{
    Q_OBJECT

public:
    // With no ECU type installed shows "No ECUs installed" and throws std::runtime_error("No
    // ECU"): no window is made. target: the calibration the conversion makes (the current
    // one), source: the one it converts from (the compare one).
    TConvertForm(ConvertHost& host, model::CalibrationRef target, model::CalibrationRef source,
                 QWidget* owner);
    ~TConvertForm() override;

    // Runs the conversion driver once: source, target, loading, name matching, the comm-code
    // question, the lists. Any failure or cancel closes the window. The first activation
    // starts it through WM_STARTCONVERSION; a creator may start it before showing the window.
    void RunConversion();
    bool Started() const { return started_; }
    // The window has closed (a failed start, Finish or the close box): the slots are free.
    bool Ended() const { return ended_; }

    // Published handlers.
    void FormShow();
    void FormActivate();
    void ConvertByComCode();
    void AssignClick();
    void FinishButtonClick();
    void FillTargetList();
    void FillSourceList();

    const Conversion* Work() const { return conversion_ ? &*conversion_ : nullptr; }

    QListWidget* ToList = nullptr;
    QListWidget* FromList = nullptr;
    QGroupBox* AssignMethod = nullptr;
    QRadioButton* AssignCalibration = nullptr;
    QRadioButton* AssignValue = nullptr;
    QLineEdit* Value = nullptr;
    QPushButton* Assign = nullptr;
    QPushButton* FinishButton = nullptr;
    QPlainTextEdit* NotesMemo = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Dispatch(uint32_t message);
    bool Drive();
    void FormClose();
    void AddNotesLine(const std::string& line);

    ConvertHost& host_;
    model::CalibrationRef target_;
    model::CalibrationRef source_;
    std::unique_ptr<ui::WindowOwner> owner_;
    std::optional<Conversion> conversion_;
    std::vector<ListLine> targetLines_;
    std::vector<ListLine> sourceLines_;
    std::string sourceFile_;
    bool activated_ = false;
    bool started_ = false;
    bool ended_ = false;
};

} // namespace qyr::compare
