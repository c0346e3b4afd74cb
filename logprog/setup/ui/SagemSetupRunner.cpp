/*
 * Takes a Sagem definition file from the open dialog to a logger setup ready for editing.
 * OpenSagemDefinition asks for the file and hands it to RunSagemSetupEditor, which loads it into a
 * new editor, runs that modally and returns the outcome as a SagemRun. Only a run that saved a
 * logger setup updates the host and opens the setup editor.
 */
#include "logprog/setup/ui/SagemSetupRunner.h"

#include "logprog/setup/ui/BoxCaption.h"
#include "logprog/setup/ui/TSagemSetupEditor.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QFile>

namespace qyr::logsetup {

std::string SagemLoadError(SagemSource source)
{
    return source == SagemSource::ParameterFile ? "Error opening Sagem parameter file"
                                                : "Error opening Sagem CAN setup";
}

SagemRun RunSagemSetupEditor(SagemSource source, const std::string& fileName, SetupHost& host,
                             QWidget* parent)
{
    SagemRun run;
    TSagemSetupEditor editor(host, parent);
    run.loaded = source == SagemSource::ParameterFile ? editor.LoadParameterFile(fileName)
                                                      : editor.LoadCANSetup(fileName);
    if (!run.loaded) {
        os::ShowMessage(SagemLoadError(source) + "\n" + editor.LoadError(), BoxCaption,
                        os::MsgIcon::Error, os::MsgButtons::Ok);
        return run;
    }
    // The editor lives on this stack frame, so what it saved is copied into run after the modal
    // run ends and before the editor is destroyed.
    ui::ExecModal(editor);
    run.loggerSaved = editor.LoggerSaved;
    run.loggerFileName = editor.LoggerFileName;
    return run;
}

void OpenSagemDefinition(SagemSource source, SetupHost& host, SetupEditorLink& editors,
                         QWidget* parent)
{
    const bool params = source == SagemSource::ParameterFile;
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(params ? QStringLiteral("Open Sagem Parameter Definition")
                           : QStringLiteral("Open Sagem CAN Definition"));
    dialog.SetFilter(params ? QStringLiteral("Export Files (*.txt)|*.txt|All Files (*.*)|*.*")
                            : QStringLiteral("CAN Setup Files (*.cst)|*.cst|All Files (*.*)|*.*"));
    dialog.SetFolder(QFile::decodeName(QByteArray::fromStdString(host.SetupDir())));
    if (!dialog.Execute(parent))
        return;
    const std::string file = QFile::encodeName(dialog.FileName()).toStdString();
    const SagemRun run = RunSagemSetupEditor(source, file, host, parent);
    // Also covers a file that did not load, as loggerSaved then keeps its initial false.
    if (!run.loggerSaved)
        return;
    // EditSetup may run modally until its editor closes, so the host learns of the file first.
    host.SetSetupFile(run.loggerFileName);
    host.AddSetupMRU(run.loggerFileName);
    editors.EditSetup(run.loggerFileName);
}

} // namespace qyr::logsetup
