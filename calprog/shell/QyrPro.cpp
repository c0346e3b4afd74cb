#include "calprog/shell/QyrPro.h"

#include "calprog/shell/FirstStartMark.h"

#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/Splash.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/QuitRequests.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/StandardIcons.h"

#include <QPointer>

#include <cstdio>
#include <exception>
#include <optional>

namespace qyr::shell {

namespace {

int RunWithApplication(QyrProApplication& app);

int Run(int argc, char** argv)
{
    QyrProApplication app(argc, argv);
    ui::KeepStandardIcons();
    try {
        return RunWithApplication(app);
    } catch (const std::exception& error) {
        // The user sees why the program ends; the exit status tells a caller it failed.
        std::fprintf(stderr, "QyrPro: %s\n", error.what());
        qyr::os::ShowMessage(error.what(), qyr::model::MessageCaption(), qyr::os::MsgIcon::Error,
                             qyr::os::MsgButtons::Ok);
    }
    return 1;
}

int RunWithApplication(QyrProApplication& app)
{
    // The main window's end ends the loop, whatever other windows are still shown.
    app.setQuitOnLastWindowClosed(false);
    ui::InstallMessagePump();
    ui::InstallQtMessageHandler();
    // Replaces the Qt dialogs when a script is named.
    bool scripted = ui::InstallScriptedUiIfRequested();
    // A quit signal or the session's end closes the main window as the user would; one that
    // comes before the window is there closes it once it is.
    QPointer<TMainForm> form;
    bool quitAsked = false;
    ui::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &ui::QuitRequests::Requested, [&form, &quitAsked] {
        if (form && form->isVisible())
            form->CloseRequest();
        else
            quitAsked = true;
    });

    // The structured-file library is loaded for every file operation; at start it only has to
    // be there. It stays loaded while the main window starts, so that start (its library
    // version check first) finds it loaded instead of loading and relocating it again.
    std::optional<qyr::os::DynamicLibrary> structuredFiles(std::in_place);
    if (!structuredFiles->Load("Velmora")) {
        const std::string& caption = qyr::model::MessageCaption();
        qyr::os::ShowMessage(MissingLibraryText(caption), caption, qyr::os::MsgIcon::Error,
                             qyr::os::MsgButtons::Ok);
        return 0;
    }

    // A store that cannot keep the settings would lose every change: say so and stop before
    // any window, rather than failing at the first write.
    const std::string& caption = qyr::model::MessageCaption();
    // The first start's mark goes however the start ends.
    struct ReleaseMark
    {
        ~ReleaseMark() { FirstStartMark::Release(); }
    } releaseMark;
    // The start-up's settings reach the disk together once the main window is shown.
    std::optional<qyr::model::RegFuncBatch> startUpWrites(std::in_place);
    {
        // The connection every RegFunc of the program then uses.
        std::string why;
        const auto store = qyr::model::RegFunc::SharedStore(&why);
        if (!store)
            throw qyr::os::RegistryError(why);
        store->CheckWritable();
        // Before this start writes anything: a first start, or one made alongside a first.
        FirstStartMark::Decide(store->KeyExists(std::string(qyr::model::BaseKey) + "\\" +
                                                qyr::model::RegLayout::Defaults),
                               store->Path());
        if (store->StartedEmpty())
            qyr::os::ShowMessage(EmptyStoreText(store->Path()), caption,
                                 qyr::os::MsgIcon::Information, qyr::os::MsgButtons::Ok);
    }

    form = new TMainForm;
    // A signal that came while the window's start questions were up (their boxes answered before
    // the loop read it) ends the start now, not after the start question; and one that comes
    // before the start question, read or not, ends it without the question.
    quitRequests.ReadPending();
    form->QuitAskedAtStart = [&quitRequests, &quitAsked] {
        return quitRequests.QuitSignalled() || quitAsked;
    };
    structuredFiles.reset();
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    // The splash counts its seconds on the main window's multi-timer. A start that is to end
    // shows none.
    QPointer<TSplashForm> splash;
    if (!quitAsked)
        splash = new TSplashForm(nullptr, *GlobalMultiTimer());
    // The start question and the boxes of the start-up open with the splash gone.
    ui::SetSplash(splash);
    QCoreApplication::setApplicationName("QyrPro");

    form->show();
    startUpWrites.reset();
    // The start has ended and its settings are in the store: a start from now on is a later one.
    FirstStartMark::Release();
    if (scripted)
        ui::RunScriptedUi(*form);
    // A quit asked during the start closes the window from the event loop, once the start's
    // questions are answered: a close before the loop runs hides the window, but its deletion,
    // which ends the loop, never comes.
    if (form && quitAsked)
        QMetaObject::invokeMethod(form, &TMainForm::CloseRequest, Qt::QueuedConnection);
    if (form)
        app.exec();
    // Its close and the questions of its end are over: a quit signal now ends it.
    ui::QuitRequests::Ending();
    delete form;
    delete splash;
    ui::RemoveMessagePump();
    return 0;
}

} // namespace

int RunQyrPro(int argc, char** argv)
{
    qyr::model::SetUiThread();
    // The program's services, from before the first window to after the last.
    qyr::model::ProgramServices services;
    qyr::model::ServicesScope installed(services);
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "QyrPro: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "QyrPro: unknown failure\n");
    }
    return 1;
}

} // namespace qyr::shell
