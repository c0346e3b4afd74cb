/*
 * Connects three menu actions to the template editor and the export runner. Create opens the
 * editor without loading a template, while Edit and Run first ask for a file and end quietly if
 * none is chosen. RunAutoExport then loads the template, finds the active graph, exports its
 * session and, if the template asks for it, runs a program. It stops with an error box at the
 * first step that fails.
 */
#include "logprog/shell/AutoExportCommands.h"

#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/TAutoExpEditor.h"

#include "logprog/model/AutoExport.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFile>

namespace qyr::logshell {

namespace {

constexpr char AetFilter[] = "Auto Export Templates (*.aet)|*.aet";

// The template file chosen in an open dialog of that title, or empty.
std::string ChooseTemplate(Vorn99Frame& frame, const char* title)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QString::fromLatin1(title));
    dialog.SetFilter(QString::fromLatin1(AetFilter));
    // The settings hold the folder as bytes in the file system's encoding; decodeName here and
    // encodeName on the result convert between that and QString.
    dialog.SetFolder(QFile::decodeName(QByteArray::fromStdString(frame.Settings().templatesDir)));
    if (!dialog.Execute(&frame.Window()))
        return {};
    return QFile::encodeName(dialog.FileName()).toStdString();
}

void InformationBox(const std::string& text)
{
    os::ShowMessage(text, "Information", os::MsgIcon::Information, os::MsgButtons::Ok);
}

} // namespace

// The handlers capture this, so the object must outlive the map's use of them.
void AutoExportCommands::Register(HandlerMap& handlers)
{
    handlers["AutoExpConfigExecute"] = [this](QAction&) { Create(); };
    handlers["AutoExpEditExecute"] = [this](QAction&) { Edit(); };
    handlers["AutoExpRunExecute"] = [this](QAction&) { Run(); };
}

void AutoExportCommands::Create()
{
    TAutoExpEditor editor(frame_.Settings(), &frame_.Window());
    ui::ExecModal(editor);
}

void AutoExportCommands::Edit()
{
    const std::string file = ChooseTemplate(frame_, "Open auto export template for editing");
    if (file.empty())
        return;
    TAutoExpEditor editor(frame_.Settings(), &frame_.Window());
    if (!editor.LoadTemplate(file)) {
        logmodel::ErrorBox("Error opening " + editor.LoadError());
        return;
    }
    ui::ExecModal(editor);
}

void AutoExportCommands::Run()
{
    const std::string file = ChooseTemplate(frame_, "Open auto export template to run");
    if (!file.empty())
        RunAutoExport(frame_, file);
}

void RunAutoExport(Vorn99Frame& frame, const std::string& file)
{
    logmodel::TAutoExp runner;
    if (!runner.LoadTemplate(file)) {
        logmodel::ErrorBox("Error opening " + runner.LoadError());
        return;
    }
    GraphWindowLink* graph = ActiveGraph(frame.WorkArea());
    if (!graph) {
        logmodel::ErrorBox("Could not find active data file");
        return;
    }
    const auto [start, end] = graph->ZoomRange();
    // A zoom range of 100 to 250 exports just that span. A range whose end is not above its start,
    // such as 0 to 0, stands for the whole run, from 0 to GetRunTime.
    runner.StartTime = end > start ? start : 0;
    runner.EndTime = end > start ? end : logmodel::GetRunTime(graph->Session());
    std::string message;
    bool exported = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        exported = runner.Export(graph->Session(), message);
        // Qt keeps override cursors on a stack, so each set needs its restore; doing it here also
        // gives the boxes below the normal cursor.
        QApplication::restoreOverrideCursor();
    }
    if (!exported) {
        logmodel::ErrorBox(message);
        return;
    }
    if (!runner.RunProg()) {
        InformationBox(message);
        return;
    }
    std::string ran;
    // The export has succeeded by now, so its message leads the text in either case and
    // RunProgram's text tells how the program went.
    if (runner.RunProgram(ran))
        InformationBox(message + " and " + ran);
    else
        logmodel::ErrorBox(message + " but " + ran);
}

} // namespace qyr::logshell
