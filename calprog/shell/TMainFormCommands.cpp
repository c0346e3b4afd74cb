#include "TMainForm.h"

#include "CalConvert.h"
#include "Loggersoftware.h"

#include "ui/Dialogs.h"

// Commands that do nothing yet: each is filled in where its feature is built.

namespace qyr::shell {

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

void TMainForm::ImportTemplatesClick()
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

void TMainForm::ContentsClick()
{}

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
