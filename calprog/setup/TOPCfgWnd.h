#pragma once

// "Configure Outputs": the user picks one of the ECU's free general-purpose outputs, names it,
// sets its basic activation (coolant, load, RPM, throttle and road-speed conditions), makes it
// a switched output, ties it to functions and edits the functions' settings. Every setting is
// an ordinary option named from the output's label; the names live in the calibration's text
// map and can be saved per ECU type. A window that is never shown runs the name loading after
// a connect or a new calibration.
#include "calprog/setup/OutputCells.h"
#include "calprog/setup/OutputModel.h"
#include "calprog/setup/SetupContext.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPainter;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::setup {

class TOPCfgWnd : public QDialog
{
    Q_OBJECT

public:
    TOPCfgWnd(QWidget* owner, model::CalibrationRef calibration, const SetupContext& context);
    ~TOPCfgWnd() override;

    QComboBox* OPCombo = nullptr;
    QLineEdit* CNEdit = nullptr;
    QRadioButton* ShowAll = nullptr;
    QRadioButton* ShowNamed = nullptr;
    QWidget* ClearPanel = nullptr;
    QPushButton* ResetName = nullptr;
    QPushButton* SaveDefButton = nullptr;
    QPushButton* LoadDefButton = nullptr;
    components::TControlGrid* BAGrid = nullptr;
    QCheckBox* AltActive = nullptr;
    QCheckBox* FuncActive = nullptr;
    QCheckBox* AltSwtActive = nullptr;
    QComboBox* SwtOutCB = nullptr;
    QListWidget* FunctionList = nullptr;
    QComboBox* FunctionCombo = nullptr;
    components::TControlGrid* FunctionGrid = nullptr;
    QComboBox* FuncCombo = nullptr;
    components::TVEdit* VEdit = nullptr;
    QTabWidget* PageControl = nullptr;
    QPushButton* OKBtn = nullptr;

    // Set by the opener before the window is shown or its names are loaded.
    void SetEcuType(const std::string& type);
    const std::string& EcuType() const { return model_.EcuType(); }
    // Appends the free outputs and the function suffixes again (the hidden run's call).
    void BuildOutputList() { model_.BuildOutputList(); }
    // The hidden run after a connect or File > New: saved names for unnamed outputs.
    void LoadOutputNames() { model_.LoadOutputNames(); }
    const OutputModel& Model() const { return model_; }

    // The label of the selected output; empty when none is selected.
    std::string SelectedLabel() const;
    bool ShowAllMode() const { return showAllMode_; }
    QString BACellText(int col, int row) const;
    QString FunctionCellText(int col, int row) const;
    int FunctionRowCount() const { return int(rows_.size()); }

    // The handlers under their published names.
    void FormShow();
    void OPComboChange();
    void CNEditExit();
    void ShowAllClick();
    void ShowNamedClick();
    void ResetNameClick();
    void SaveDefButtonClick();
    void LoadDefButtonClick();
    void AltActiveClick();
    void FuncActiveClick();
    void AltSwtActiveClick();
    void SwtOutCBChange(int index);
    void FunctionListClickCheck(int position);
    void FunctionComboChange(int index);
    void FuncComboChange(int index);
    void OKBtnClick();
    void PageControlChange();
    // A double click on a basic activation cell.
    void BAGridDblClick(int col, int row);
    // Makes the cell current and places its editor, as a click does.
    void SelectBACell(int col, int row);
    void SelectFunctionCell(int col, int row);
    // Leaving the value edit (or Enter): the typed value is written.
    void VEditExit();
    // Escape in the value edit: the cell's value is shown again and nothing is written.
    void VEditCancel();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FillAll(int keepPosition);
    void FillNamed(int keepPosition);
    void FillCombo(const std::vector<OutputModel::NamedEntry>& entries, int keepPosition);
    int SelectedPosition() const;
    void ShowOutput();
    void UpdateEnabling();
    void ToggleOption(const std::string& name);
    void StoreOutputName();
    // Marks the calibration changed when the names of the listed outputs changed since names.
    void NamesChanged(const std::vector<std::string>& names);
    std::vector<std::string> OutputNames() const;
    void BuildFunctionRows();
    void BAGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void FunctionGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void BAGridNewSelection();
    void FunctionGridNewSelection();
    void GridFocusControl(components::TControlGrid* grid, QKeyEvent* key);
    void PlaceValueEdit(components::TControlGrid* grid, int option, const QString& text);
    void HideEditors();

    model::CalibrationRef calibration_;
    SetupContext context_;
    OutputModel model_;
    std::vector<ActivationRow> activation_;
    std::vector<OutputModel::Row> rows_;
    std::vector<SwitchEntry> switches_;
    bool showAllMode_ = true;
    int updateCount_ = 0;
    bool shown_ = false;
    // The option the value edit writes, and whether the user typed since it was placed.
    int editOption_ = -1;
    bool editDirty_ = false;
    components::TControlGrid* editGrid_ = nullptr;
};

} // namespace qyr::setup
