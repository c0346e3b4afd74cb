#include "SetupEditorCommands.h"

#include "SetupPrintJob.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/setup/ui/SetupEditorRunner.h"
#include "ui/Dialogs.h"

#include <QAction>
#include <QFile>
#include <QWidget>

#include <algorithm>

namespace qyr::logshell {

namespace {

constexpr char SetupFilesFilter[] = "Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*";

QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

std::string FolderOf(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

logsetup::SetupEditorRunner Runner(Vorn99Frame& frame, logsetup::SetupHost& host)
{
    logmodel::LogSettings& settings = frame.Settings();
    return logsetup::SetupEditorRunner([&settings] { return uint16_t(settings.loggerType); }, host,
                                       &frame.Window());
}

} // namespace

std::optional<std::string> ShellSetupHost::SaveDialog(const logsetup::SaveDialogRequest& request)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QString::fromStdString(request.title));
    dialog.SetFilter(QLatin1String(SetupFilesFilter));
    dialog.SetFilterIndex(request.filterIndex);
    dialog.SetDefaultExtension(QString::fromStdString(request.defaultExtension));
    dialog.SetFolder(FromFileName(request.folder));
    dialog.SetFileName(FromFileName(request.fileName));
    if (!dialog.Execute(&frame_.Window()))
        return std::nullopt;
    return ToFileName(dialog.FileName());
}

std::string ShellSetupHost::SetupDir() const
{
    return frame_.Settings().setupDir;
}

void ShellSetupHost::SetSetupDir(const std::string& folder)
{
    frame_.Settings().setupDir = folder;
    std::string stored = folder;
    logmodel::RegString(logmodel::ProgramName, "Dir", "Setup", stored, true);
}

void ShellSetupHost::SetSetupFile(const std::string& fileName)
{
    frame_.Settings().setupFile = fileName;
    frame_.EnableSetupActions();
}

void ShellSetupHost::AddSetupMRU(const std::string& fileName)
{
    frame_.AddSetupMRU(fileName);
}

void ShellSetupHost::SProgramExecute()
{
    if (QAction* program = frame_.Entry("SProgram"))
        program->trigger();
}

void ShellSetupHost::PrintSetup(logsetup::SetupModel& model, logsetup::SetupCells& cells,
                                const std::string& caption)
{
    const logmodel::LogSettings& s = frame_.Settings();
    const PageHeader header{s.headerPos, s.headerLogo, s.headerDate, s.headerText};
    std::string error;
    if (!PrintSetupFile(&frame_.Window(), model, cells, caption, header, error))
        logmodel::ErrorBox(error);
}

void PrintSetupCommand(Vorn99Frame& frame)
{
    ShellSetupHost host(frame);
    Runner(frame, host).PrintSetup(frame.Settings().setupFile);
}

void CreateSetupCommand(Vorn99Frame& frame)
{
    ShellSetupHost host(frame);
    Runner(frame, host).CreateSetup();
}

void OpenSetupCommand(Vorn99Frame& frame)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open logger setup"));
    dialog.SetFilter(QLatin1String(SetupFilesFilter));
    dialog.SetFolder(FromFileName(frame.Settings().setupDir));
    if (!dialog.Execute(&frame.Window()))
        return;
    const std::string file = ToFileName(dialog.FileName());
    ShellSetupHost host(frame);
    if (!Runner(frame, host).EditSetup(file))
        return;
    host.SetSetupFile(file);
    host.AddSetupMRU(file);
    host.SetSetupDir(FolderOf(file));
}

void ReopenSetupCommand(Vorn99Frame& frame, const std::string& file)
{
    ShellSetupHost host(frame);
    if (!Runner(frame, host).EditSetup(file))
        return;
    host.SetSetupFile(file);
    host.AddSetupMRU(file);
}

void OpenSagemCommand(Vorn99Frame& frame, logsetup::SagemSource source)
{
    ShellSetupHost host(frame);
    auto editors = Runner(frame, host);
    logsetup::OpenSagemDefinition(source, host, editors, &frame.Window());
}

} // namespace qyr::logshell
