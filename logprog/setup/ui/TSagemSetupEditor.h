#pragma once

// "Sagem CAN Setup Editor": a Sagem unit's parameters on one page, the logger's 64 CAN slots on
// the other with a parameter and a rate chosen per slot, and the buttons that save the slots as
// a CAN setup file, build a Zoki S logger setup from them, or build one merged with the non-CAN
// channels of an existing Zoki S setup. The opener fills it (LoadParameterFile or LoadCANSetup),
// runs it modally and reads LoggerSaved and LoggerFileName afterwards. The decisions live in
// SagemSetup; this form places, fills and draws.
#include "logprog/setup/SagemSetup.h"
#include "logprog/setup/SetupHost.h"

#include <QDialog>

class QComboBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;

namespace qyr::components {
class TControlGrid;
} // namespace qyr::components

namespace qyr::logsetup {

class TSagemSetupEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TSagemSetupEditor(SetupHost& host, QWidget* parent = nullptr);

    SagemSetup& Setup() { return setup_; }

    // Published handlers.
    void FormCreate();
    // A failure keeps LoadError(): the file and the reason.
    bool LoadParameterFile(const std::string& fileName);
    bool LoadCANSetup(const std::string& fileName);
    const std::string& LoadError() const { return loadError_; }
    void DisplayClick();
    void GroupComboChange();
    void CANGridNewSelection();
    void CANGridFocusControl(QKeyEvent* key);
    void ParamComboChange();
    void RateComboChange();
    void SaveCANClick();
    void SaveLoggerClick();
    void MergeLoggerClick();
    void CloseBtnClick();

    // Read by the opener after the window closed.
    bool LoggerSaved = false;
    std::string LoggerFileName;
    // The folder of the last parameter file loaded.
    std::string ParamFolder;
    // The library's CopyBlocks as the merge calls it; tests make it fail.
    SagemMerge::CopyBlocksFn CopyBlocks = logmodel::vlm::CopyBlocks;

    QTabWidget* Pages = nullptr;
    QTableWidget* ParameterGrid = nullptr;
    components::TControlGrid* CANGrid = nullptr;
    QComboBox* ParamCombo = nullptr;
    QComboBox* RateCombo = nullptr;
    QRadioButton* StandardBtn = nullptr;
    QRadioButton* AliasBtn = nullptr;
    QComboBox* GroupCombo = nullptr;
    QPushButton* SaveCANBtn = nullptr;
    QPushButton* SaveLoggerBtn = nullptr;
    QPushButton* MergeLoggerBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string loadError_;
    // Everything after a load: groups, the parameter list and grid, the CAN grid, the caption.
    void ShowLoaded();
    void FillGroupList();
    void FillParameterList();
    void FillParamCombo();
    void FillRateCombo();
    int CurrentSlot() const;
    // The save dialog of the setup folder; empty after a cancel.
    std::string AskSave(const char* title, const char* filter, const char* extension);

    SetupHost& host_;
    SagemSetup setup_;
    bool filling_ = false; // the choices are being filled, not chosen from
};

} // namespace qyr::logsetup
