#include "logprog/shell/QyrLog.h"

#include "logprog/model/DataAccess.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/TVorn99Form.h"
#include "logprog/shell/VornSplash.h"

#include "common/core/RegFunc.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/QuitRequests.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/StandardIcons.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qyr::logshell {

namespace {

// arguments: the command line's own bytes after Qt took its options, so a file name that is
// not valid UTF-8 stays the name of the file (Qt's argument texts cannot hold it).
int RunWithApplication(QApplication& app, const std::vector<std::string>& arguments)
{
    QCoreApplication::setApplicationName(QStringLiteral("QyrLog"));
    // The main window's end ends the loop, whatever other windows are still shown.
    app.setQuitOnLastWindowClosed(false);
    ui::InstallMessagePump();
    ui::InstallQtMessageHandler();
    // Replaces the Qt dialogs when a script is named.
    const bool scripted = ui::InstallScriptedUiIfRequested();
    // A quit signal or the session's end closes the main window as the user would: its socket
    // goes, the files handed to it open in a new instance, modified files are asked about. One
    // that comes before the window is shown closes it once it is.
    QPointer<TVorn99Form> form;
    bool quitAsked = false;
    ui::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &ui::QuitRequests::Requested, [&form, &quitAsked] {
        if (form && form->isVisible())
            form->close();
        else
            quitAsked = true;
    });

    const std::string programDir =
        os::ProgramDirectoryFrom(std::getenv("QYR_PROGRAM_DIR"), os::ProgramFolder());
    ui::SetHelpFolder(QString::fromStdString(programDir + "/help"));

    // The start-up's settings (dozens of keys and values the windows read or make) reach the
    // disk together once the main window is shown, not one setting at a time.
    std::optional<core::RegFuncBatch> startUpWrites(std::in_place);
    QPointer<TVornSplash> splash = new TVornSplash;
    splash->show();
    // A box of the start-up (a library missing, a settings import) opens with the splash gone.
    ui::SetSplash(splash);
    app.processEvents();

    {
        form = new TVorn99Form(programDir, splash);
        if (form->Created()) {
            // A data file changed on disk is said once, after the event that found it (which
            // may be a window's paint), with the offer to reopen it.
            logmodel::SetSampleErrorNotifier([form](const std::string& text) {
                if (form)
                    TellChangedDataFile(*form, text);
            });
            QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
            form->setAttribute(Qt::WA_DeleteOnClose);
            if (!form->StartInstance(arguments)) {
                // Handed over to the running instance: this one ends unseen.
                delete form;
                delete splash;
                ui::RemoveMessagePump();
                return 0;
            }
            form->FormShow();
            form->show();
            startUpWrites.reset();
            if (scripted)
                ui::RunScriptedUi(*form);
            // From the event loop: a close before it runs hides the window, but its deletion,
            // which ends the loop, never comes.
            if (form && quitAsked)
                QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
            if (form)
                app.exec();
            // Its close and the questions of its end are over: a quit signal now ends it.
            ui::QuitRequests::Ending();
        }
        delete form;
    }
    delete splash;
    logmodel::SetSampleErrorNotifier(nullptr);
    ui::RemoveMessagePump();
    return 0;
}

int Run(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::KeepStandardIcons();
    // The application removed the options it handles from argv.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    try {
        return RunWithApplication(app, arguments);
    } catch (const std::exception& error) {
        // A store that cannot be read or written at start: the user sees why the program ends.
        std::fprintf(stderr, "QyrLog: %s\n", error.what());
        os::ShowMessage(error.what(), "QyrLog", os::MsgIcon::Error, os::MsgButtons::Ok);
    }
    return 1;
}

} // namespace

int RunQyrLog(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "QyrLog: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "QyrLog: unknown failure\n");
    }
    return 1;
}

} // namespace qyr::logshell
