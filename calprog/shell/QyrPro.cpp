#include "QyrPro.h"

#include "MultiTimer.h"
#include "QyrProApplication.h"
#include "Splash.h"
#include "StartUp.h"
#include "TMainForm.h"
#include "TerminationSignal.h"

#include "model/MainFormServices.h"
#include "os/DynamicLibrary.h"
#include "os/MessageBox.h"
#include "ui/Dialogs.h"
#include "ui/MessagePump.h"
#include "ui/ScriptedUi.h"

#include <QPointer>
#include <QSessionManager>

#include <cstdio>
#include <exception>

namespace qyr::shell {

std::string& ApplicationHelpFile()
{
    static std::string file;
    return file;
}

namespace {

// The structured-file library is loaded for every file operation; at start it only has to be
// there.
bool StructuredFileLibraryPresent()
{
    qyr::os::DynamicLibrary library;
    return library.Load("Velmora");
}

int Run(int argc, char** argv)
{
    QyrProApplication app(argc, argv);
    // The main window's end ends the loop, whatever other windows are still shown.
    app.setQuitOnLastWindowClosed(false);
    ui::InstallMessagePump();
    ui::InstallQtMessageHandler();
    // Replaces the Qt dialogs when a script is named.
    bool scripted = ui::InstallScriptedUiIfRequested();

    if (!StructuredFileLibraryPresent()) {
        const std::string& caption = qyr::model::MessageCaption();
        qyr::os::ShowMessage(MissingLibraryText(caption), caption, qyr::os::MsgIcon::Error,
                             qyr::os::MsgButtons::Ok);
        return 0;
    }
    ApplicationHelpFile() = "KzLink.hlp";

    QPointer<TMainForm> form = new TMainForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::Terminated, [&form] {
        if (form)
            form->CloseRequest();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&form](QSessionManager&) {
        if (form)
            form->CloseRequest();
    });
    // The splash counts its seconds on the main window's multi-timer.
    QPointer<TSplashForm> splash = new TSplashForm(nullptr, *GlobalMultiTimer());
    QCoreApplication::setApplicationName("QyrPro");

    form->show();
    if (scripted)
        ui::RunScriptedUi(*form);
    if (form)
        app.exec();
    delete form;
    delete splash;
    ui::RemoveMessagePump();
    return 0;
}

} // namespace

int RunQyrPro(int argc, char** argv)
{
    qyr::model::SetUiThread();
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "QyrPro: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "QyrPro: unknown failure\n");
    }
    return 0;
}

} // namespace qyr::shell
