#pragma once

// "Logging Setup": the ECU's own log, shown and edited from the options of the current
// calibration found by their fixed names (IntLogSetup.h). The conditions and the switch input
// are written at once; the channels, the on/off options and the rate are written when the
// window closes after a change, followed by a pulse of "Log Reset" that starts a fresh log.
// Modal, from the View menu's "Internal logging".
#include "calprog/logging/IntLogSetup.h"
#include "calprog/logging/LoggingHost.h"

#include "calprog/model/CalibrationRef.h"
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <array>
#include <map>
#include <optional>
#include <string>

namespace qyr::logging {

class TQyrIntLog;

// The rate's arrows: the down arrow lengthens the period (a higher rate), the up arrow
// shortens it.
class IntLogRateSpin : public QSpinBox
{
    Q_OBJECT

public:
    IntLogRateSpin(TQyrIntLog* form, QWidget* parent);
    void stepBy(int steps) override;

private:
    TQyrIntLog* form;
};

class IntLogGrid : public components::TControlGrid
{
    Q_OBJECT

public:
    IntLogGrid(TQyrIntLog* form, QWidget* parent);

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state) override;
    void NewSelection() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TQyrIntLog* form;
};

class TQyrIntLog : public QDialog
{
    Q_OBJECT

public:
    TQyrIntLog(QWidget* owner, model::CalibrationRef calibration, const LoggingContext& context);
    ~TQyrIntLog() override;

    // The window's state for its tests and the settings file.
    int Rate() const { return rate; }
    bool Unchanged() const { return unchanged; }
    bool Cancelled() const { return cancelled; }
    const IntLogOptions& Options() const { return options; }
    int ChannelParam(int channel) const { return params[std::size_t(channel)]; }
    std::string Notes() const;

    void FillForm();
    void ShowRates();
    // Before a change of channels, on/off options, rate or reset: online, the first asks
    // whether the log may be cleared; No closes the window. False: the change may not go on.
    bool ConfirmChange();
    void ChangeRateSpinDownClick();
    void ChangeRateSpinUpClick();
    // The current row records the parameter (the first at its address).
    void ChooseParam(int row, int parameter);
    void ParamBoxExit();
    void ConditionExit(int tag);
    void LogSwitchCBChange(int position);
    void LogSwitchVEditExit();
    void LogAlwaysCBClick();
    // The whole setup into a logging setup file, and such a file into the calibration.
    void SaveButtonClick();
    void LoadButtonClick();
    // Tab and Shift+Tab in ParamBox (the list closed, no Alt) move to the next or previous
    // channel; true when the key was used.
    bool ParamBoxKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void WriteLogCodes();
    void ApplySettings();
    void TimerTimer();

    QGroupBox *LogSetupGB, *ConditionsGB, *RateGB, *ParamsGB, *NotesGB, *NamingGB;
    QCheckBox *LogAlwaysCB, *LogRunningCB, *LoopLogCB, *SwitchCB, *PBWCB;
    QLabel* SwitchLabel;
    QComboBox* LogSwitchCB;
    components::TVEdit* LogSwitchVEdit;
    std::array<components::TVEdit*, 4> ConditionEdits{};
    IntLogRateSpin* ChangeRateSpin;
    QLabel *ChangeRateLabel, *FastLogRate, *SlowLogRate, *RunTimeLabel;
    IntLogGrid* LogListGrid;
    QComboBox* ParamBox;
    QPlainTextEdit* NotesMemo;
    QRadioButton *ManualRB, *DateRB, *CustomRB;
    QLineEdit* CNEdit;
    QPushButton *LoadButton, *SaveButton, *ResetButton, *OKBtn;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class IntLogGrid;
    void BuildControls();
    void ShowLines(const std::vector<std::string>& lines);
    void NewSelection();
    void WriteCondition(int option, components::TVEdit* edit);
    // A box given the calibration's value, and whether it still shows that value untyped.
    void ShowValue(components::TVEdit* edit, const QString& text);
    bool ShowsTheValueGiven(const components::TVEdit* edit) const;
    void StoreNaming();
    void LoadSetup(const std::string& fileName);
    // The setup file the user chooses, starting in the calibrations folder; nothing when the
    // choice was cancelled or the window went meanwhile.
    std::optional<std::string> ChooseSetupFile(ui::FileDialog::Mode mode, const char* title);

    model::CalibrationRef calibration;
    LoggingContext context;
    IntLogOptions options;
    std::array<int, IntLogChannels> params{};
    int rate = 10;
    bool unchanged = true;
    bool cancelled = false;
    bool filling = false;
    bool timerOn = false;
    bool committing = false; // a typed entry is being taken (its box may be up)
    struct CommitGuard
    {
        explicit CommitGuard(TQyrIntLog* window);
        ~CommitGuard();
        QPointer<TQyrIntLog> window;
    };
    int namingType = 0;
    std::string customNameRead;
    std::map<const components::TVEdit*, QString> shownValues;
};

} // namespace qyr::logging
