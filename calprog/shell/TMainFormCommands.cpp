#include "TMainForm.h"

#include "CalConvert.h"
#include "Loggersoftware.h"

#include "ui/Dialogs.h"

// Commands that do nothing yet: each is filled in where its feature is built.

namespace qyr::shell {

// Enables the menus that need a calibration and sets the title once the View menu is built.
void TMainForm::ViewMenuBuilt()
{}

void TMainForm::NewClick()
{}

void TMainForm::OpenClick()
{}

void TMainForm::SaveClick()
{}

void TMainForm::SaveAsClick()
{}

void TMainForm::CloseFileClick()
{}

void TMainForm::CalNameClick()
{}

void TMainForm::CompareClick()
{}

void TMainForm::ConvertClick()
{}

void TMainForm::Import1Click()
{}

void TMainForm::ExportClick()
{}

void TMainForm::Batchimport1Click()
{
    if (!CloseCalibration(true))
        return;
    {
        TCalConvertForm wizard(this, false);
        ui::ExecModal(wizard);
    }
    BuildReopenMenu();
}

void TMainForm::BuildReopenMenu()
{}

void TMainForm::PrintClick()
{}

void TMainForm::AutoConnectClick()
{}

void TMainForm::VerifyClick()
{}

void TMainForm::WorkOffline()
{}

void TMainForm::InstallClick()
{}

void TMainForm::ImportTemplatesClick()
{}

void TMainForm::ConfigTemplateClick()
{}

void TMainForm::RunDash1Click()
{}

void TMainForm::StartLogClick()
{}

void TMainForm::CancelLogClick()
{}

void TMainForm::SaveLogClick()
{}

void TMainForm::InsertMarker1Click()
{}

void TMainForm::RunWizClick()
{}

void TMainForm::SetThrottleClick()
{}

void TMainForm::SetIgnClick()
{}

void TMainForm::ConfigureOutputsClick()
{}

void TMainForm::ConfigUnitsMenuClick()
{}

void TMainForm::EditUserMenuClick()
{}

void TMainForm::ImportMenuClick()
{}

void TMainForm::ExportMenuClick()
{}

void TMainForm::DisableMenuClick()
{}

void TMainForm::LoggingOptions1Click()
{}

void TMainForm::FoldersMenuClick()
{}

void TMainForm::KeymodeShortcutsClick()
{}

void TMainForm::TileItemClick()
{}

void TMainForm::CascadeItemClick()
{}

void TMainForm::ArrangeAllItemClick()
{}

void TMainForm::MinimiseItemClick()
{}

void TMainForm::CloseItemClick()
{}

void TMainForm::CloseAll1Click()
{}

void TMainForm::ContentsClick()
{}

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
