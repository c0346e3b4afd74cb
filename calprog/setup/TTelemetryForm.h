#pragma once

// "Telemetry Setup": the ECU's serial telemetry streams ("Serial" page) and CAN channels with
// receive channel 1 ("CAN" page), edited in the telemetry objects built at show and written to
// the calibration on OK, only where a value changed.
#include "calprog/setup/SetupContext.h"
#include "calprog/setup/Telemetry.h"
#include "platform/ui/Dialogs.h"

#include <QDialog>
#include <QFont>

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace qyr::model {
class DLLInterface;
}
namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::setup {

class TTelemetryForm : public QDialog
{
    Q_OBJECT

public:
    // The registry value (below "Defaults") that keeps the identifier display form.
    static constexpr char CANIDJustValue[] = "CANIDJust16/32";

    // The telemetry set-up of the calibration given.
    TTelemetryForm(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    ~TTelemetryForm() override;

    // Controls under their form names.
    QTabWidget* PageControl = nullptr;
    QWidget* SerialTabSheet = nullptr;
    QWidget* CANTabSheet = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* LoadButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OKButton = nullptr;

    components::TControlGrid* SerParamGrid = nullptr;
    QComboBox* ParamCB = nullptr;
    QWidget* IDRow = nullptr;
    QSpinBox* IDSpin = nullptr;
    QSpinBox* SerCountSpin = nullptr;
    QWidget* HeaderRow = nullptr;
    components::TVEdit* SerHeaderEdit = nullptr;
    QWidget* ChannelPanel = nullptr;
    QWidget* EnabledRow = nullptr;
    QCheckBox* SerEnabledCB = nullptr;
    QWidget* BaudPanel = nullptr;
    QGroupBox* ParityGroup = nullptr;
    QButtonGroup* ParityButtons = nullptr;
    QCheckBox* InvertCB = nullptr;

    QSpinBox* CANMsgSpin = nullptr;
    QGroupBox* IDPanel = nullptr;
    QRadioButton* Bit16 = nullptr;
    QRadioButton* Bit11 = nullptr;
    components::TVEdit* CANIDEdit = nullptr;
    QCheckBox* CANExtCB = nullptr;
    QWidget* MsgRatePanel = nullptr;
    components::TVEdit* CANRateEdit = nullptr;
    std::array<QWidget*, 8> ParamRows{};      // Word 1, Byte 2, ... Byte 8
    std::array<QComboBox*, 8> ParamCBs{};     // W1ParamCB, B2ParamCB, ... tags 0 to 7
    std::array<QPushButton*, 4> ClearBytes{}; // ClearByte2 .. ClearByte8, tags 0 to 3
    QWidget* CANIDRow = nullptr;
    QSpinBox* CANIDSpin = nullptr;
    QWidget* CANSpeedPanel = nullptr;
    QWidget* GenRateRow = nullptr;
    components::TVEdit* GenCanRate = nullptr;
    QCheckBox* CANEnabledCB = nullptr;
    QLabel* RxLabel = nullptr;
    QLabel* RxMsgLabel = nullptr;
    QLabel* RxIDLabel = nullptr;
    QLabel* RxMaskLabel = nullptr;
    QSpinBox* CANRxMsgSpin = nullptr;
    components::TVEdit* CANRxIDEdit = nullptr;
    QCheckBox* CANRxExtCB = nullptr;
    components::TVEdit* CANRxMaskEdit = nullptr;
    QCheckBox* CANRxMaskCB = nullptr;

    // The run-time combos (null while their option is absent).
    QComboBox* BaudCombo() const { return baudCombo_; }
    QComboBox* ChannelCombo() const { return channelCombo_; }
    QComboBox* SpeedCombo() const { return speedCombo_; }

    // The objects as edited, and as read at show.
    const TelemetrySet& Objects() const { return set_; }
    bool Changed() const { return changed_; }
    bool Loading() const { return loading_; }
    int CurrentStream() const { return serial_; }
    int CurrentChannel() const { return can_; }
    // Writes of the last OK.
    int Written() const { return written_; }

    // Published handlers.
    void FormShow();
    void FormClose();
    void OKButtonClick();
    void PageControlChange();
    void IDSpinChange();
    void SerCountSpinChange();
    void SerParamGridSelectCell(int col, int row);
    void SerParamGridNewSelection();
    void ParamCBChange();
    void SerParamGridDblClick();
    void SerParamGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void SerialTabSheetResize();
    void MarkChanged();

    void CANIDSpinChange();
    void CANMsgSpinChange();
    void CANRxMsgSpinChange();
    void Bit16Click(bool fromBit16);
    void CANExtCBClick();
    void CANIDEditExit();
    void GenCanRateExit();
    void CANRateEditExit();
    void W1ParamCBChange(int tag);
    void ClearByte2Click(int tag);
    void CANRxExtCBClick();
    void CANRxMaskCBClick();

    void ShowSerialStream();
    void StoreSerialStream();
    // True when a store since the last call refused a typed value (the box said why): OK then
    // leaves the window open rather than write the rest without it.
    bool TakeRefusal();
    void ShowCANChannel();
    void StoreCANChannel();
    void ShowCANMessage();
    void StoreCANMessage();
    void ShowReceiveMessage();
    void StoreReceiveMessage();
    int ComboParameterCode(const QComboBox* combo) const;
    void ShowTransmitId(int value);
    void ShowReceiveId(int value);
    void ShowReceiveMask(int value);
    // "Save", "Load" and "Show Info" act on the page shown.
    void SaveButtonClick();
    void LoadButtonClick();
    void ViewButtonClick();
    // The page's set-up file for use, once the page is stored: nothing when the page shows no
    // stream or channel, the user cancels or the structured-file library is missing.
    void WithSetupFile(
        ui::FileDialog::Mode mode, bool serial,
        const std::function<void(model::DLLInterface& library, const std::string& path)>& use);
    // The details listing of the page shown, after storing the page.
    std::vector<std::string> Listing();
    // Whether the page shown is the serial one.
    bool SerialShown() const;

    static bool LoadIdJustification();
    static void SaveIdJustification(bool form16);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct IdField;
    SerialTelemetry* Stream();
    CANTelemetry* Channel();
    CANTeleMsg* Message();
    CANRxTelemetry* Receive();
    QComboBox* NewCombo(QWidget* row, QComboBox*& slot, int width);
    void FillParamCombo(QComboBox* combo) const;
    void IndexParamRows();
    void SelectParam(QComboBox* combo, int code) const;
    void EvaluateClear(int pair);
    void ShowId(components::TVEdit* edit, int& last, int value, bool extended);
    // The identifier typed; kept, with the reason said and the box showing it again, when the
    // text is no identifier the box holds.
    int ReadId(components::TVEdit* edit, bool extended, int kept);
    void CommitTyped(bool txExtended);
    bool TransmitExtended() const;
    bool Form16() const;
    // The rate typed into the box, into raw; refused, the box says why and shows raw again.
    bool ReadRate(components::TVEdit* edit, int option, int& raw);
    // A box whose entry was refused takes the focus with its text selected.
    void TakeBack(components::TVEdit* edit);
    // A rate edit left: its rate as typed, or as it was when the text holds none.
    void RateEditExit(components::TVEdit* edit, TeleOption* rate);
    void SetColumnWidths();
    // The font of the parameter list's names for a column width.
    QFont ListFont(const QFont& base, int width);
    void HideReceiveControls();

    model::CalibrationRef calibration_;
    SetupContext context_;
    TelemetrySet set_;
    TelemetrySet original_;
    int serial_ = 0;
    int can_ = 0;
    bool receive_ = false;
    int message_ = 0;
    int rxMessage_ = 0;
    QWidget* lastPage_ = nullptr;
    bool loading_ = false;
    bool changed_ = false;
    bool shown_ = false;
    bool closed_ = false;
    bool refused_ = false;
    int written_ = 0;
    int shownCount_ = 0;
    int lastTxId_ = 0;
    int lastRxId_ = 0;
    int lastRxMask_ = 0;
    std::array<bool, 3> typed_{}; // an identifier field typed in since it was last shown
    QComboBox* baudCombo_ = nullptr;
    QComboBox* channelCombo_ = nullptr;
    QComboBox* speedCombo_ = nullptr;
    std::vector<int> rowCodes_;             // the comm code of each parameter combo row
    std::unordered_map<int, int> codeRows_; // the row a comm code selects
    QString listFontKey_;                   // what the list's font was fitted to
    QFont listFont_;
};

} // namespace qyr::setup
