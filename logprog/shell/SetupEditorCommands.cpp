/*
 * Links the logger setup editor with the main window. The commands make a ShellSetupHost, through
 * which the editor reaches the frame's dialogs, settings and actions, and then an editor from the
 * installed factory or, without one, the standard runner. When opening or reopening succeeds, the
 * file becomes the current setup and goes into the recent list. For callers that keep an editor
 * longer, FrameSetupEditor holds host and editor together. The host has to outlive the editor
 * throughout, because the editor is given a reference to it.
 */
#include "logprog/shell/SetupEditorCommands.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/LogSettings.h"
#include "logprog/model/RegFunc.h"
#include "logprog/setup/ui/SetupEditorRunner.h"
#include "logprog/shell/SetupPrintJob.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace qyr::logshell {

namespace {

constexpr char SetupFilesFilter[] = "Logger Setups (*.stu)|*.stu|All Files (*.*)|*.*";

// File names are kept as bytes in std::string. This and ToFileName use Qt's file name encoding in
// both directions, so a name chosen in a dialog comes back in the form file calls expect.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// "/data/a.stu" gives "/data"; a bare "a.stu" has no slash and gives an empty string.
std::string FolderOf(const std::string& fileName)
{
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

SetupEditorFactory& InstalledFactory()
{
    static SetupEditorFactory factory;
    return factory;
}

} // namespace

SetupEditorFactory SetSetupEditorFactory(SetupEditorFactory factory)
{
    SetupEditorFactory previous = std::move(InstalledFactory());
    InstalledFactory() = std::move(factory);
    return previous;
}

std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor(Vorn99Frame& frame,
                                                           logsetup::SetupHost& host)
{
    // An installed factory takes the place of the standard editor altogether.
    if (InstalledFactory())
        return InstalledFactory()(frame, host);
    logmodel::LogSettings& settings = frame.Settings();
    // The logger type is read each time the editor asks, so a change in the settings reaches an
    // editor already made. The settings are captured by reference and must outlive it.
    return std::make_unique<logsetup::SetupEditorRunner>(
        [&settings] { return uint16_t(settings.loggerType); }, host, &frame.Window());
}

std::optional<std::string> ShellSetupHost::SaveDialog(const logsetup::SaveDialogRequest& request)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QString::fromStdString(request.title));
    dialog.SetFilter(QLatin1String(SetupFilesFilter));
    dialog.SetFilterIndex(request.filterIndex);
    dialog.SetDefaultExtension(QString::fromStdString(request.defaultExtension));
    dialog.SetFolder(FromFileName(request.folder));
    dialog.SetFileName(FromFileName(request.fileName));
    // An empty optional tells the editor that the user cancelled, which differs from any file
    // name.
    if (!dialog.Execute(&frame_.Window()))
        return std::nullopt;
    return ToFileName(dialog.FileName());
}

std::string ShellSetupHost::SetupDir() const
{
    return logmodel::SetupDialogFolder(frame_.Settings());
}

// Changes the folder for this run and in the store together, so the next start finds the same one.
void ShellSetupHost::SetSetupDir(const std::string& folder)
{
    frame_.Settings().setupDir = folder;
    std::string stored = folder;
    logmodel::RegString(logmodel::ProgramName, "Dir", "Setup", stored, true);
}

void ShellSetupHost::SetSetupFile(const std::string& fileName)
{
    // The name is set first, so that EnableSetupActions runs with the new file already in the
    // settings.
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
    // The page header follows the program's print settings and not the setup being printed.
    const graphs::PageHeader header{s.headerPos, s.headerLogo, s.headerDate, s.headerText};
    std::string error;
    if (!PrintSetupFile(&frame_.Window(), model, cells, caption, header, error))
        logmodel::ErrorBox(error);
}

void CreateSetupCommand(Vorn99Frame& frame)
{
    ShellSetupHost host(frame);
    // The editor is a temporary that lives until the end of this statement; the host, declared
    // before it, outlasts it.
    MakeSetupEditor(frame, host)->CreateSetup();
}

void OpenSetupCommand(Vorn99Frame& frame)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open logger setup"));
    dialog.SetFilter(QLatin1String(SetupFilesFilter));
    dialog.SetFolder(FromFileName(logmodel::SetupDialogFolder(frame.Settings())));
    if (!dialog.Execute(&frame.Window()))
        return;
    const std::string file = ToFileName(dialog.FileName());
    ShellSetupHost host(frame);
    // When the editor returns false, nothing is recorded: the current setup, the recent list and
    // the setup folder stay as they were.
    if (!MakeSetupEditor(frame, host)->EditSetup(file))
        return;
    host.SetSetupFile(file);
    host.AddSetupMRU(file);
    host.SetSetupDir(FolderOf(file));
}

// Records the file as OpenSetupCommand does but leaves the setup folder alone, so reopening a
// recent file from elsewhere does not move the next dialog's starting folder.
void ReopenSetupCommand(Vorn99Frame& frame, const std::string& file)
{
    ShellSetupHost host(frame);
    if (!MakeSetupEditor(frame, host)->EditSetup(file))
        return;
    host.SetSetupFile(file);
    host.AddSetupMRU(file);
}

void OpenSagemCommand(Vorn99Frame& frame, logsetup::SagemSource source)
{
    ShellSetupHost host(frame);
    // Held in a variable because OpenSagemDefinition takes the editor by reference and needs it
    // for the whole call.
    const auto editors = MakeSetupEditor(frame, host);
    logsetup::OpenSagemDefinition(source, host, *editors, &frame.Window());
}

namespace {

// The program's editor (or the tests' stand-in) with the main window behind its file
// operations, for as long as the caller holds it.
class FrameSetupEditor : public logsetup::SetupEditorLink
{
public:
    explicit FrameSetupEditor(Vorn99Frame& frame)
        : host_(frame), editor_(MakeSetupEditor(frame, host_))
    {}
    void CreateSetup() override { editor_->CreateSetup(); }
    bool EditSetup(const std::string& fileName) override { return editor_->EditSetup(fileName); }
    bool ViewSetup(logmodel::SessionHandle session, const std::string& caption) override
    {
        return editor_->ViewSetup(session, caption);
    }
    bool PrintSetup(const std::string& fileName) override { return editor_->PrintSetup(fileName); }
    bool ExtractSetup(logmodel::SessionHandle session, const std::string& fileName,
                      std::string& error) override
    {
        return editor_->ExtractSetup(session, fileName, error);
    }

private:
    // The order of these two members matters: host_ is built first because editor_ is made with a
    // reference to it, and it is destroyed last for the same reason.
    ShellSetupHost host_;
    std::unique_ptr<logsetup::SetupEditorLink> editor_;
};

} // namespace

std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor(Vorn99Frame& frame)
{
    return std::make_unique<FrameSetupEditor>(frame);
}

std::unique_ptr<logsetup::SetupEditorLink> Vorn99Frame::MakeSetupEditor()
{
    // The namespace is needed: inside the class the plain name finds this member, which takes no
    // arguments and hides the free functions.
    return logshell::MakeSetupEditor(*this);
}

// Takes the same three steps as a successful OpenSetupCommand without opening an editor. For
// "/data/a.stu" the setup folder becomes "/data".
void Vorn99Frame::MakeCurrentSetup(const std::string& file)
{
    ShellSetupHost host(*this);
    host.SetSetupFile(file);
    host.AddSetupMRU(file);
    host.SetSetupDir(std::filesystem::path(file).parent_path().string());
}

} // namespace qyr::logshell
