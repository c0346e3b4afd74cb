/*
 * Turns a help request into the path of an HTML page and hands that page to a viewer. RunHelp is
 * the centre: it tells the recorder, checks the file's folder and then the page on disk, and
 * passes the page's URL to the opener or the built-in viewer. ShowContextHelp gets there from a
 * widget's help context. Folder, hooks and notices given share one process-wide state, used
 * without a lock. FrontRetry stands apart, stepped by the timer in BringBackToFront.
 */
#include "platform/ui/Help.h"

#include "platform/ui/HelpViewer.h"
#include "platform/ui/Text.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace qyr::ui {

namespace {

struct HelpState
{
    QString folder;
    HelpRecorder recorder;
    HelpOpener opener;
    // What was said already this run: absent files by name, missing topics as file|topic.
    QSet<QString> said;
};

HelpState& State()
{
    static HelpState state;
    return state;
}

// The topic a request names; "index" for the contents.
QString TopicOf(const QString& request)
{
    if (request.compare(QLatin1String("contents"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("index");
    // Nine digits at most and no sign: "context:120" gives "120", while a longer number matches
    // nothing and yields no topic.
    static const QRegularExpression context(QStringLiteral("^context:([0-9]{1,9})$"));
    if (const auto number = context.match(request); number.hasMatch())
        return number.captured(1);
    // Only the topic is used; the folder comes from the file passed beside the request.
    // JI("KzLink.hlp","setup") gives "setup", and a blank after the comma makes the match fail.
    static const QRegularExpression jump(QString::fromLatin1(R"re(^JI\("([^"]*)","([^"]*)"\)$)re"));
    const auto match = jump.match(request);
    return match.hasMatch() ? match.captured(2) : QString();
}

// A name that stays inside the folder it is appended to.
bool IsPageName(const QString& name)
{
    // Refusing a leading dot rules out "..", and refusing both slashes rules out a longer path, so
    // the name cannot climb out.
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

// The folder of a help file's pages: its base name, whatever folder the file was named in.
QString FileFolder(const QString& helpFolder, const QString& file)
{
    const QString base = QFileInfo(file).completeBaseName();
    if (!IsPageName(base))
        return {};
    return QDir(helpFolder).filePath(base);
}

void SayOnce(const QString& key, const QString& text)
{
    if (State().said.contains(key))
        return;
    // Noted before the box is shown, so the same request made while it is open adds no second one.
    State().said.insert(key);
    os::ShowMessage(FromQString(text), "Help", os::MsgIcon::Information, os::MsgButtons::Ok);
}

} // namespace

void SetHelpFolder(const QString& folder)
{
    State().folder = folder;
}

QString HelpFolder()
{
    if (!State().folder.isEmpty())
        return State().folder;
    return QString::fromStdString(os::ProgramFolder()) + QStringLiteral("/help");
}

QString JumpMacro(const QString& file, const QString& topic)
{
    return QStringLiteral("JI(\"%1\",\"%2\")").arg(file, topic);
}

QString HelpPage(const QString& helpFolder, const QString& file, const QString& request)
{
    const QString folder = FileFolder(helpFolder, file);
    const QString topic = TopicOf(request);
    if (folder.isEmpty() || !IsPageName(topic))
        return {};
    return QDir(folder).filePath(topic + QStringLiteral(".html"));
}

namespace {
const char* const HelpContextProperty = "HelpContext";
}

void SetHelpContext(QWidget& window, int context)
{
    window.setProperty(HelpContextProperty, context);
}

int HelpContextOf(const QWidget* widget)
{
    // A context that is unset or not positive is passed over, so a widget set to 0 takes its
    // parent's.
    for (; widget; widget = widget->parentWidget()) {
        bool number = false;
        const int context = widget->property(HelpContextProperty).toInt(&number);
        if (number && context > 0)
            return context;
    }
    return 0;
}

QString ContextRequest(int context)
{
    return QStringLiteral("context:%1").arg(context);
}

bool ShowContextHelp(const QWidget* widget, const QString& file)
{
    const int context = HelpContextOf(widget);
    return RunHelp(file, context > 0 ? ContextRequest(context) : QStringLiteral("contents"));
}

bool RunHelp(const QString& file, const QString& request)
{
    HelpState& state = State();
    // Told first, so requests that fail below are recorded too.
    if (state.recorder)
        state.recorder(file, request);
    const QString folder = FileFolder(HelpFolder(), file);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        SayOnce(file, QStringLiteral("The help file \"%1\" is not installed: there are no help "
                                     "pages in %2.")
                          .arg(file, folder.isEmpty() ? HelpFolder() : folder));
        return false;
    }
    const QString page = HelpPage(HelpFolder(), file, request);
    if (page.isEmpty() || !QFileInfo(page).isFile()) {
        const QString topic = TopicOf(request);
        // Requests that name no topic leave nothing after the bar, so on one file they share a
        // single notice.
        SayOnce(file + u'|' + topic,
                QStringLiteral("The help file \"%1\" has no topic \"%2\".").arg(file, topic));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(page);
    return state.opener ? state.opener(url) : OpenInHelpViewer(url);
}

HelpRecorder SetHelpRecorder(HelpRecorder recorder)
{
    // Returns the previous recorder so that the caller can restore it.
    return std::exchange(State().recorder, std::move(recorder));
}

HelpOpener SetHelpOpener(HelpOpener opener)
{
    return std::exchange(State().opener, std::move(opener));
}

void ResetHelpNotices()
{
    State().said.clear();
}

FrontRetry::Action FrontRetry::Step(bool windowActive)
{
    // With the default 20 wait steps, the 21st step that still finds the window active gives up.
    // The first inactive step switches to raising for good and already counts as a raise, so after
    // 10 raises the next inactive step gives up.
    if (!raising_) {
        if (windowActive)
            return ++waited_ > waitSteps_ ? Action::GiveUp : Action::Wait;
        raising_ = true;
    } else if (windowActive) {
        return Action::Done;
    }
    return ++raised_ > raiseSteps_ ? Action::GiveUp : Action::Raise;
}

void BringBackToFront(QWidget& window)
{
    // A child of the window, so it is destroyed with it and does not tick afterwards.
    auto* timer = new QTimer(&window);
    timer->setInterval(100);
    auto retry = std::make_shared<FrontRetry>();
    QPointer<QWidget> target(&window);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, retry, target] {
        switch (retry->Step(target->isActiveWindow())) {
        case FrontRetry::Action::Wait:
            return;
        case FrontRetry::Action::Raise:
            target->raise();
            target->activateWindow();
            return;
        case FrontRetry::Action::Done:
        case FrontRetry::Action::GiveUp:
            timer->stop();
            // Deferred, because the timer is still emitting the signal that runs this.
            timer->deleteLater();
            return;
        }
    });
    timer->start();
}

} // namespace qyr::ui
