#include "platform/ui/ScriptedUi.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiThread.h"

#include "platform/os/AtomicFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace qyr::ui {
namespace {

using os::MsgAnswer;
using os::MsgButtons;

// ---- the log ----

class LogSink
{
public:
    explicit LogSink(const QString& path)
    {
        if (path.isEmpty())
            return;
        const QByteArray name = QFile::encodeName(path);
        // Appended line by line, so that two programs of one test can share a log.
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    ~LogSink()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    void Write(const QStringList& fields)
    {
        QStringList escaped;
        for (const QString& field : fields)
            escaped << EscapeLogField(field);
        const QByteArray line = escaped.join(u'|').toUtf8() + '\n';
        const int fd = fd_ >= 0 ? fd_ : STDERR_FILENO;
        // One write a line, written through at once: a test reads the log while we run.
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
            if (written <= 0)
                return;
            data += written;
            left -= written;
        }
    }

private:
    int fd_ = -1;
};

// ---- the script ----

enum class Kind
{
    Bad,
    Box,
    File,
    Form,
    Trigger,
    Type,
    Keys,
    Click,
    Wait,
    Gone,
    Exists,
    Enabled,
    Grab,
    Dump,
    Mark,
    Close,
    Quit,
    Quits,
};

struct Setting
{
    QString name;
    QString value;
};

struct Step
{
    int line = 0;
    Kind kind = Kind::Bad;
    QString text;     // the line as written
    QString argument; // the rest of the line after the kind (and the name for type)
    QString name;     // form class, type's and click's object name
    QPoint point;     // where click clicks
    std::vector<Setting> settings;
    QString result; // form result, box answer
    int milliseconds = 0;
    QString error;       // Kind::Bad: why
    bool letRun = false; // a form left to end by itself (the let step)
    bool timed = false;  // its time was written: a let or during form is awaited that long too
    // The steps after it run while it is open (the during step) or while the command it
    // triggers is under way (the start step).
    bool stepsDuring = false;
    // A box step's "until <path> [<ms>]": the box is held open until that file is there.
    QString holdUntil;
    int holdMilliseconds = 0;
};

// One key or click event of a keys step.
struct Stroke
{
    QEvent::Type type = QEvent::KeyPress;
    int key = 0;
    QString text;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    QString widget; // a click's
    QPoint point;
};

// A key's text as type gives it: printable keys without Ctrl.
QString KeyText(int key, Qt::KeyboardModifiers modifiers)
{
    return key >= 0x20 && key < 0x7f && !(modifiers & Qt::ControlModifier) ? QString(QChar(key))
                                                                           : QString();
}

// A keys step's text as its ticks, each the events given at once; empty with error set when
// the text is bad.
std::deque<std::vector<Stroke>> Strokes(const QString& text, QString& error)
{
    std::deque<std::vector<Stroke>> ticks;
    const auto pressed = [&](int key, const QString& typed, Qt::KeyboardModifiers modifiers) {
        ticks.push_back({{QEvent::KeyPress, key, typed, modifiers},
                         {QEvent::KeyRelease, key, typed, modifiers}});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar escape = text[++i];
            const QChar close = escape == u'{' ? u'}' : escape == u'[' ? u']' : u')';
            if (escape == u'n') {
                pressed(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
                continue;
            }
            if (escape == u'e') {
                pressed(Qt::Key_Escape, QString(QChar(27)), Qt::NoModifier);
                continue;
            }
            if (escape == u't') {
                pressed(Qt::Key_Tab, QStringLiteral("\t"), Qt::NoModifier);
                continue;
            }
            if (escape == u'{' || escape == u'[' || escape == u'(') {
                const qsizetype end = text.indexOf(close, i + 1);
                if (end < 0) {
                    error = QStringLiteral("unclosed %1 in %2").arg(escape, text);
                    return {};
                }
                const QString inner = text.mid(i + 1, end - i - 1);
                i = end;
                const QStringList words = inner.split(u' ', Qt::SkipEmptyParts);
                if (escape == u'[') {
                    // \[<objectName> <x> <y>]: a left click there.
                    bool x = false, y = false;
                    const QPoint point(words.value(1).toInt(&x), words.value(2).toInt(&y));
                    if (words.size() != 3 || !x || !y) {
                        error = QStringLiteral("bad click %1").arg(inner);
                        return {};
                    }
                    Stroke press{QEvent::MouseButtonPress};
                    press.widget = words[0];
                    press.point = point;
                    Stroke release = press;
                    release.type = QEvent::MouseButtonRelease;
                    ticks.push_back({press, release});
                    continue;
                }
                // \{<key>}: one key; \(<key> <n>): a key held for n presses, its repeats
                // given as the window system gives them.
                bool number = escape == u'{';
                const int presses = escape == u'{' ? 1 : words.value(1).toInt(&number);
                const QKeySequence sequence = QKeySequence::fromString(
                    escape == u'{' ? inner : words.value(0), QKeySequence::PortableText);
                if (!number || presses < 1 || sequence.isEmpty() ||
                    sequence[0].key() == Qt::Key_unknown) {
                    error = QStringLiteral("bad key %1").arg(inner);
                    return {};
                }
                const int key = int(sequence[0].key());
                const auto modifiers = sequence[0].keyboardModifiers();
                const QString typed = KeyText(key, modifiers);
                ticks.push_back({{QEvent::KeyPress, key, typed, modifiers}});
                for (int n = 1; n < presses; ++n)
                    ticks.push_back({{QEvent::KeyRelease, key, typed, modifiers, true},
                                     {QEvent::KeyPress, key, typed, modifiers, true}});
                ticks.push_back({{QEvent::KeyRelease, key, typed, modifiers}});
                continue;
            }
            c = escape;
        }
        pressed(c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown), c,
                Qt::NoModifier);
    }
    return ticks;
}

const struct
{
    const char* name;
    MsgAnswer answer;
    int modal;
} kAnswers[] = {
    {"OK", MsgAnswer::Ok, mrOk},
    {"Cancel", MsgAnswer::Cancel, mrCancel},
    {"Abort", MsgAnswer::Abort, mrAbort},
    {"Retry", MsgAnswer::Retry, mrRetry},
    {"Ignore", MsgAnswer::Ignore, mrIgnore},
    {"Yes", MsgAnswer::Yes, mrYes},
    {"No", MsgAnswer::No, mrNo},
};

std::optional<MsgAnswer> AnswerNamed(const QString& name)
{
    for (const auto& a : kAnswers) {
        if (name.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return a.answer;
    }
    return std::nullopt;
}

QString AnswerName(MsgAnswer answer)
{
    for (const auto& a : kAnswers) {
        if (a.answer == answer)
            return QLatin1String(a.name);
    }
    return QString::number(static_cast<int>(answer));
}

std::optional<int> ModalResultNamed(const QString& name)
{
    for (const auto& a : kAnswers) {
        if (name.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return a.modal;
    }
    bool number = false;
    const int value = name.toInt(&number);
    if (number)
        return value;
    return std::nullopt;
}

QString ModalResultName(int result)
{
    for (const auto& a : kAnswers) {
        if (a.modal == result)
            return QLatin1String(a.name);
    }
    return QString::number(result);
}

QString IconName(os::MsgIcon icon)
{
    switch (icon) {
    case os::MsgIcon::Information:
        return QStringLiteral("Information");
    case os::MsgIcon::Warning:
        return QStringLiteral("Warning");
    case os::MsgIcon::Error:
        return QStringLiteral("Error");
    case os::MsgIcon::Question:
        return QStringLiteral("Question");
    case os::MsgIcon::None:
        break;
    }
    return QStringLiteral("None");
}

QString ButtonsName(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel:
        return QStringLiteral("OKCancel");
    case MsgButtons::YesNo:
        return QStringLiteral("YesNo");
    case MsgButtons::YesNoCancel:
        return QStringLiteral("YesNoCancel");
    case MsgButtons::RetryCancel:
        return QStringLiteral("RetryCancel");
    case MsgButtons::AbortRetryIgnore:
        return QStringLiteral("AbortRetryIgnore");
    case MsgButtons::RetryIgnoreCancel:
        return QStringLiteral("RetryIgnoreCancel");
    case MsgButtons::Ok:
        break;
    }
    return QStringLiteral("OK");
}

// Words separated by blanks; double quotes group blanks into a word (\" and \\ inside).
std::optional<QStringList> Words(const QString& text)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u'"' || text[i + 1] == u'\\'))
                word += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                word += c;
        } else if (c == u'"') {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

Step Bad(Step step, const QString& why)
{
    step.kind = Kind::Bad;
    step.error = why;
    return step;
}

// "<name> [<ms>]" of the let, during, gone and exists steps: at most 60000 ms when not given.
// False when the line is bad; step then says why.
bool NameAndTime(Step& step, const QString& kind, const QString& what)
{
    const QStringList words =
        step.argument.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2) {
        step = Bad(step, QStringLiteral("%1 needs a %2 and at most a time in ms").arg(kind, what));
        return false;
    }
    step.name = words.first();
    step.milliseconds = 60000;
    step.timed = words.size() == 2;
    if (words.size() == 2) {
        bool number = false;
        step.milliseconds = words[1].toInt(&number);
        if (!number || step.milliseconds <= 0) {
            step = Bad(step, QStringLiteral("%1 needs milliseconds").arg(kind));
            return false;
        }
    }
    return true;
}

Step ParseStep(int line, const QString& text)
{
    Step step;
    step.line = line;
    step.text = text;
    const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString kind = blank < 0 ? text : text.left(blank);
    step.argument = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    const QString& argument = step.argument;

    if (kind == u"box") {
        step.kind = Kind::Box;
        const auto quoted = Words(argument);
        if (!quoted)
            return Bad(step, QStringLiteral("box has an unclosed quote"));
        QStringList words = *quoted;
        // box <button> [<ms>] [until <path> [<ms>]]
        const qsizetype until = words.indexOf(QStringLiteral("until"));
        if (until >= 0) {
            const QStringList hold = words.mid(until + 1);
            words = words.mid(0, until);
            bool number = true;
            step.holdMilliseconds = hold.size() == 2 ? hold.value(1).toInt(&number) : 60000;
            if (hold.isEmpty() || hold.size() > 2 || !number || step.holdMilliseconds <= 0)
                return Bad(step, QStringLiteral("box until needs a path and at most a time in ms"));
            step.holdUntil = hold[0];
        }
        const QString answer = words.value(0);
        if (words.size() > 2 ||
            (!AnswerNamed(answer) && answer.compare(u"Help", Qt::CaseInsensitive) != 0))
            return Bad(step, QStringLiteral(
                                 "box needs Yes, No, OK, Cancel, Abort, Retry, Ignore or Help"));
        if (until >= 0 && answer.compare(u"Help", Qt::CaseInsensitive) == 0)
            return Bad(step, QStringLiteral("box Help cannot hold the box"));
        step.result = answer;
        if (words.size() == 2) {
            bool number = false;
            step.milliseconds = words[1].toInt(&number);
            if (!number || step.milliseconds <= 0)
                return Bad(step, QStringLiteral("box needs milliseconds after its button"));
        }
    } else if (kind == u"file") {
        step.kind = Kind::File;
        if (argument.isEmpty())
            return Bad(step, QStringLiteral("file needs a path or cancel"));
        // file <path> <ms>: the dialog is awaited that long (a path of the tests has no blank).
        const qsizetype last = argument.lastIndexOf(QLatin1Char(' '));
        bool number = false;
        const int ms = last > 0 ? argument.mid(last + 1).toInt(&number) : 0;
        if (number) {
            if (ms <= 0)
                return Bad(step, QStringLiteral("file needs milliseconds after its path"));
            step.milliseconds = ms;
            step.argument = argument.left(last).trimmed();
        }
    } else if (kind == u"form") {
        step.kind = Kind::Form;
        const auto words = Words(argument);
        if (!words)
            return Bad(step, QStringLiteral("form has an unclosed quote"));
        if (words->size() < 2)
            return Bad(step, QStringLiteral("form needs a class and a result"));
        step.name = words->first();
        step.result = words->last();
        if (!ModalResultNamed(step.result))
            return Bad(step,
                       QStringLiteral("form result is not OK, Cancel, a modal result or a number"));
        // form <Class> <ms> ...: the form is awaited that long (a setting is never a number).
        qsizetype first = 1;
        if (words->size() >= 3) {
            bool number = false;
            const int ms = (*words)[1].toInt(&number);
            if (number) {
                if (ms <= 0)
                    return Bad(step, QStringLiteral("form needs milliseconds after its class"));
                step.milliseconds = ms;
                step.timed = true;
                first = 2;
            }
        }
        for (qsizetype i = first; i + 1 < words->size(); ++i) {
            const QString& word = (*words)[i];
            const qsizetype equals = word.indexOf(u'=');
            if (equals <= 0)
                return Bad(step, QStringLiteral("form setting %1 is not name=value").arg(i));
            step.settings.push_back({word.left(equals), word.mid(equals + 1)});
        }
    } else if (kind == u"trigger" || kind == u"start") {
        step.kind = Kind::Trigger;
        step.stepsDuring = kind == u"start";
        if (argument.isEmpty())
            return Bad(step, QStringLiteral("%1 needs a name or a menu path").arg(kind));
    } else if (kind == u"type") {
        step.kind = Kind::Type;
        const qsizetype space = argument.indexOf(u' ');
        if (argument.isEmpty())
            return Bad(step, QStringLiteral("type needs an object name and a text"));
        step.name = space < 0 ? argument : argument.left(space);
        step.argument = space < 0 ? QString() : argument.mid(space + 1);
    } else if (kind == u"keys") {
        // keys <ms> <objectName> <text>
        step.kind = Kind::Keys;
        const QStringList words = argument.split(u' ');
        bool number = false;
        step.milliseconds = words.value(0).toInt(&number);
        if (words.size() < 3 || !number || step.milliseconds < 0)
            return Bad(step, QStringLiteral("keys needs milliseconds, an object name and a text"));
        step.name = words[1];
        step.argument = words.mid(2).join(u' ');
    } else if (kind == u"click") {
        step.kind = Kind::Click;
        const QStringList words =
            argument.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool x = false, y = false;
        if (words.size() == 3) {
            step.point = QPoint(words[1].toInt(&x), words[2].toInt(&y));
            step.name = words[0];
        }
        if (!x || !y)
            return Bad(step, QStringLiteral("click needs an object name, x and y"));
    } else if (kind == u"wait") {
        step.kind = Kind::Wait;
        bool number = false;
        step.milliseconds = argument.toInt(&number);
        if (!number || step.milliseconds < 0)
            return Bad(step, QStringLiteral("wait needs milliseconds"));
    } else if (kind == u"gone" || kind == u"exists" || kind == u"enabled") {
        // Each waits for a condition: no widget of a class left, a file or folder there, or a
        // widget that takes input.
        step.kind = kind == u"gone" ? Kind::Gone : kind == u"exists" ? Kind::Exists : Kind::Enabled;
        if (!NameAndTime(step, kind,
                         kind == u"gone"     ? QStringLiteral("class")
                         : kind == u"exists" ? QStringLiteral("path")
                                             : QStringLiteral("name")))
            return step;
    } else if (kind == u"grab" || kind == u"dump") {
        step.kind = kind == u"grab" ? Kind::Grab : Kind::Dump;
        if (argument.isEmpty())
            return Bad(step, QStringLiteral("%1 needs a file name").arg(kind));
        // grab <png> <Class>: a window of that class instead of the main window.
        const qsizetype blank = argument.lastIndexOf(u' ');
        if (step.kind == Kind::Grab && blank > 0 &&
            argument.left(blank).trimmed().endsWith(u".png", Qt::CaseInsensitive)) {
            step.name = argument.mid(blank + 1);
            step.argument = argument.left(blank).trimmed();
        }
    } else if (kind == u"let" || kind == u"during") {
        // A form taken like a form step, but left to end by itself; during: the next steps
        // drive it meanwhile.
        step.kind = Kind::Form;
        step.letRun = true;
        step.stepsDuring = kind == u"during";
        if (!NameAndTime(step, kind, QStringLiteral("class")))
            return step;
    } else if (kind == u"close") {
        step.kind = Kind::Close;
        step.name = argument;
        if (argument.isEmpty() || argument.contains(u' '))
            return Bad(step, QStringLiteral("close needs a class"));
    } else if (kind == u"mark") {
        step.kind = Kind::Mark;
        if (argument.isEmpty())
            return Bad(step, QStringLiteral("mark needs a text"));
    } else if (kind == u"quit") {
        step.kind = Kind::Quit;
        if (!argument.isEmpty())
            return Bad(step, QStringLiteral("quit takes nothing"));
    } else if (kind == u"quits") {
        step.kind = Kind::Quits;
        const QStringList words =
            argument.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool number = false;
        step.milliseconds = words.value(0).toInt(&number);
        const QString signal = words.value(1);
        if (words.size() < 1 || words.size() > 2 || !number || step.milliseconds <= 0 ||
            (words.size() == 2 && signal != u"SIGINT" && signal != u"SIGTERM" &&
             signal != u"SIGHUP"))
            return Bad(step, QStringLiteral("quits needs milliseconds and at most SIGINT, "
                                            "SIGTERM or SIGHUP"));
        step.name = signal;
    } else {
        return Bad(step, QStringLiteral("unknown step %1").arg(kind));
    }
    return step;
}

bool IsDialogStep(const Step& step)
{
    return step.kind == Kind::Box || step.kind == Kind::File || step.kind == Kind::Form;
}

// How a step shows in the log: a form's values are left out, as one may be a password.
QString ShownStep(const Step& step)
{
    if (step.kind != Kind::Form || step.letRun)
        return step.text;
    QStringList words{QStringLiteral("form"), step.name};
    for (const auto& setting : step.settings)
        words << setting.name + QStringLiteral("=*");
    words << step.result;
    return words.join(u' ');
}

// ---- widgets ----

QString WithoutAmpersands(const QString& caption)
{
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&')
                plain += caption[++i];
            continue;
        }
        plain += caption[i];
    }
    return plain;
}

// A class name as the program knows it, without its namespace.
QString ClassName(const QObject& object)
{
    const QString name = QLatin1String(object.metaObject()->className());
    return name.mid(name.lastIndexOf(u':') + 1);
}

QWidget* WidgetOfClass(const QString& className)
{
    const QWidgetList widgets = QApplication::allWidgets();
    const auto found = std::find_if(widgets.begin(), widgets.end(), [&](const QWidget* widget) {
        return ClassName(*widget) == className;
    });
    return found == widgets.end() ? nullptr : *found;
}

bool WidgetOfClassExists(const QString& className)
{
    return WidgetOfClass(className) != nullptr;
}

// A form's class: its own class, or its object name when it is a plain Qt dialog.
QString FormClass(const QDialog& dialog)
{
    const QString name = ClassName(dialog);
    if (name.startsWith(u'Q') && !dialog.objectName().isEmpty())
        return dialog.objectName();
    return name;
}

// The texts of a form's labels and edits, in child order; password edits never.
QStringList FormTexts(const QDialog& dialog)
{
    QStringList texts;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&dialog))
            continue;
        if (auto* label = qobject_cast<QLabel*>(child))
            texts << label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            if (edit->echoMode() == QLineEdit::Normal)
                texts << edit->text();
        } else if (auto* text = qobject_cast<QTextEdit*>(child))
            texts << text->toPlainText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(child))
            texts << plain->toPlainText();
    }
    return texts;
}

// The button that closes a form with result: a standard button of a button box, or a push
// button captioned like the result.
QAbstractButton* ButtonFor(QDialog& dialog, int result)
{
    const QString caption = ModalResultName(result);
    for (auto* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            const auto standard = box->standardButton(button);
            const QString name = standard == QDialogButtonBox::Ok       ? QStringLiteral("OK")
                                 : standard == QDialogButtonBox::Cancel ? QStringLiteral("Cancel")
                                 : standard == QDialogButtonBox::Yes    ? QStringLiteral("Yes")
                                 : standard == QDialogButtonBox::No     ? QStringLiteral("No")
                                 : standard == QDialogButtonBox::Abort  ? QStringLiteral("Abort")
                                 : standard == QDialogButtonBox::Retry  ? QStringLiteral("Retry")
                                 : standard == QDialogButtonBox::Ignore ? QStringLiteral("Ignore")
                                                                        : QString();
            if (name == caption)
                return button;
        }
    }
    for (auto* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&dialog) &&
            WithoutAmpersands(button->text()).compare(caption, Qt::CaseInsensitive) == 0)
            return button;
    }
    return nullptr;
}

void SendKey(QWidget* target, int key, const QString& text,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

QString StateName(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return QStringLiteral("minimized");
    if (state & Qt::WindowMaximized)
        return QStringLiteral("maximized");
    return QStringLiteral("normal");
}

QString Flag(const char* name, bool value)
{
    return QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value ? 1 : 0);
}

QString Fields(const QStringList& fields)
{
    QStringList escaped;
    for (const QString& field : fields)
        escaped << EscapeLogField(field);
    return escaped.join(u'|');
}

void DumpMenu(QStringList& lines, const QList<QAction*>& actions, int depth)
{
    const QString indent(depth * 2, u' ');
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            lines << indent + Fields({QStringLiteral("-"), Flag("visible", action->isVisible())});
            continue;
        }
        QString name = action->objectName();
        if (name.isEmpty() && action->menu())
            name = action->menu()->objectName();
        lines << indent + Fields({name, action->text(),
                                  action->shortcut().toString(QKeySequence::PortableText),
                                  Flag("enabled", action->isEnabled()),
                                  Flag("checked", action->isChecked()),
                                  Flag("visible", action->isVisible()),
                                  QStringLiteral("tag=%1").arg(action->property("Tag").toInt())});
        if (action->menu())
            DumpMenu(lines, action->menu()->actions(), depth + 1);
    }
}

// ---- lines that widgets add to the dump ----

struct DumpSource
{
    int id;
    std::function<QStringList()> lines;
};

std::vector<DumpSource>& DumpSources()
{
    static std::vector<DumpSource> sources;
    return sources;
}

std::unique_ptr<ScriptedUi>& ProcessScriptedUi()
{
    static std::unique_ptr<ScriptedUi> scripted;
    return scripted;
}

} // namespace

QString EscapeLogField(const QString& field)
{
    QString escaped;
    escaped.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == u'|')
            escaped += QStringLiteral("\\|");
        else if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\r') {
            escaped += QStringLiteral("\\n");
            if (i + 1 < field.size() && field[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

void SetEnabledKeepingHidden(QAction& action, bool enabled)
{
    action.setEnabled(enabled);
    action.setProperty(EnabledWhileHidden, enabled);
}

void AddDumpLines(QObject* owner, std::function<QStringList()> lines)
{
    static int nextId = 0;
    const int id = nextId++;
    DumpSources().push_back({id, std::move(lines)});
    QObject::connect(owner, &QObject::destroyed, [id] {
        auto& sources = DumpSources();
        sources.erase(std::remove_if(sources.begin(), sources.end(),
                                     [id](const DumpSource& s) { return s.id == id; }),
                      sources.end());
    });
}

// ---- the runner ----

struct ScriptedUi::Impl
{
    Impl(const QString& logPath, Clock clockIn) : log(logPath), clock(std::move(clockIn))
    {
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [this] { Tick(); });
        // A timer of its own: Qt never fires the ticker again inside a loop that one of its
        // steps started.
        watchdog.setInterval(5);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (running && !stopped)
                CloseStrayModal();
        });
        // Timers of their own, which go on once the script's steps are done.
        QObject::connect(&quitTimer, &QTimer::timeout, [this] { PostQuit(); });
        strokeTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&strokeTimer, &QTimer::timeout, [this] { NextStroke(); });
        quitWatch.setInterval(5);
        QObject::connect(&quitWatch, &QTimer::timeout, [this] {
            if (quitSignal && FrontWindow() != quitFront)
                PostQuit();
        });
    }

    // The window in front as the quits step tells its changes apart: its class and its texts.
    QString FrontWindow() const
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return QStringLiteral("main");
        QStringList fields{ClassName(*modal)};
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            fields << FormTexts(*dialog);
        return Fields(fields);
    }

    // Asks once the event that made the change is over, in whatever loop runs then.
    void PostQuit()
    {
        if (!quitSignal || quitPosted || quitAsking || !mainWindow)
            return;
        quitPosted = true;
        QTimer::singleShot(0, mainWindow, [this] { AskQuit(); });
    }

    void AskQuit()
    {
        quitPosted = false;
        if (!quitSignal || !mainWindow)
            return;
        quitFront = FrontWindow();
        const QString front = quitFront;
        if (*quitSignal != 0) {
            log.Write(QStringList{QStringLiteral("quits"), front, QStringLiteral("sent")});
            ::kill(::getpid(), *quitSignal);
            return;
        }
        QPointer<QMainWindow> window = mainWindow;
        // What the close itself opens and ends (its refusal, a question) is no change to ask at.
        quitAsking = true;
        const bool closes = window->close() || (window && CloseDeferred(*window));
        quitAsking = false;
        quitFront = FrontWindow();
        log.Write(QStringList{QStringLiteral("quits"), front,
                              closes ? QStringLiteral("closes") : QStringLiteral("refused")});
        if (closes) {
            quitSignal.reset();
            quitTimer.stop();
            quitWatch.stop();
            Stop();
        }
    }

    LogSink log;
    Clock clock;
    std::deque<Step> steps;
    size_t cursor = 0;
    QPointer<QMainWindow> mainWindow;
    QTimer ticker;
    QTimer watchdog;
    bool installed = false;
    bool running = false;
    bool stopped = false;
    int busyFloor = 0; // the busy count a during form's steps run at
    int busy = 0;      // a step or a scripted dialog is under way
    size_t waitingFor = SIZE_MAX;
    std::chrono::steady_clock::time_point waitStart;
    std::optional<QDeadlineTimer> pause;
    std::vector<QPointer<QDialog>> forms; // forms under way through the seam
    QPointer<QDialog> heldBox;            // a box step's box while it is held open
    QPointer<QWidget> strayModal;
    std::chrono::steady_clock::time_point strayStart;
    int lastLine = 0;
    // The quits step: the signal it sends (0: closes the main window as quit does), its timer
    // between the changes, and the window in front with its texts when it last asked.
    std::optional<int> quitSignal;
    QTimer quitTimer;
    QTimer quitWatch;
    // A keys step's strokes still to give, one a tick of a timer of its own (which, unlike the
    // ticker, also fires while a key's work waits in a loop of its own), and its window.
    std::deque<std::vector<Stroke>> strokes;
    QTimer strokeTimer;
    QPointer<QWindow> strokeWindow;
    int strokeLine = 0;
    QString quitFront;
    bool quitPosted = false;
    bool quitAsking = false;

    os::MessageHandler previousBoxes;
    ModalHook previousForms;
    FileDialogHook previousFiles;
    HelpRecorder previousHelpRecorder;
    HelpOpener previousHelpOpener;

    void Error(int line, const QString& reason)
    {
        log.Write({QStringLiteral("error"), QString::number(line), reason});
    }

    // Bad lines are logged where the run reaches them.
    void SkipBadSteps()
    {
        while (cursor < steps.size() && steps[cursor].kind == Kind::Bad) {
            Error(steps[cursor].line, steps[cursor].error);
            ++cursor;
        }
    }

    // The next step when it is of kind; it is then taken.
    std::optional<Step> Take(Kind kind)
    {
        SkipBadSteps();
        if (cursor >= steps.size() || steps[cursor].kind != kind)
            return std::nullopt;
        return steps[cursor++];
    }

    MsgAnswer AnswerBox(const os::MessageBoxRequest& request)
    {
        QStringList fields{QStringLiteral("box"), ToQString(request.caption),
                           ToQString(request.text), IconName(request.icon),
                           ButtonsName(request.buttons)};
        if (request.helpContext > 0)
            fields << QStringLiteral("help=%1").arg(request.helpContext);
        // Logged only where Enter presses another button than the first.
        if (const MsgAnswer preset = os::DefaultAnswer(request);
            preset != os::FirstButton(request.buttons))
            fields << QStringLiteral("default=") + AnswerName(preset);
        auto step = Take(Kind::Box);
        // Help opens the box's topic and leaves the box for the next box step.
        while (step && step->result.compare(u"Help", Qt::CaseInsensitive) == 0) {
            if (request.helpContext <= 0) {
                Error(step->line, QStringLiteral("the box has no Help button"));
                break;
            }
            log.Write(QStringList(fields) << QStringLiteral("Help"));
            // Logged as every help request of a scripted run is, its page loaded unseen; a
            // missing page is an error here rather than a box inside this box.
            const QString file = QString::fromLatin1(MessageHelpFile);
            const QString help = ContextRequest(request.helpContext);
            log.Write(QStringList{QStringLiteral("help"), file, help});
            const QString page = HelpPage(HelpFolder(), file, help);
            if (!TheHelpViewer().Load(QUrl::fromLocalFile(page)))
                Error(step->line, QStringLiteral("no help page %1").arg(page));
            step = Take(Kind::Box);
        }
        if (step && step->result.compare(u"Help", Qt::CaseInsensitive) == 0)
            step.reset();
        if (step) {
            const MsgAnswer answer = *AnswerNamed(step->result);
            if (os::HasButton(request.buttons, answer)) {
                if (!step->holdUntil.isEmpty())
                    return HoldBox(request, fields, *step, answer);
                log.Write(fields << AnswerName(answer));
                return answer;
            }
            Error(step->line, QStringLiteral("the box has no %1 button").arg(step->result));
        }
        const MsgAnswer answer = EscapeAnswer(request.buttons);
        log.Write(fields << AnswerName(answer) << QStringLiteral("unscripted"));
        return answer;
    }

    // A box step with "until": the box is shown as the program would show it, modal, and held
    // open while the program runs on (its other windows, its sockets, what it posted), until the
    // file is there or the hold's time is over; then answered as the step says. One closed
    // meanwhile (a close of the program, a withdrawal) gives the answer Escape gives.
    MsgAnswer HoldBox(const os::MessageBoxRequest& request, QStringList fields, const Step& step,
                      MsgAnswer answer)
    {
        if (request.withdrawal && request.withdrawal->Withdrawn()) {
            const MsgAnswer escape = EscapeAnswer(request.buttons);
            log.Write(fields << AnswerName(escape) << QStringLiteral("withdrawn"));
            return escape;
        }
        QWidget* parent = QApplication::activeModalWidget();
        if (!parent)
            parent = QApplication::activeWindow();
        QMessageBox box(parent);
        SetUpMessageBox(box, request);
        enum class End
        {
            Closed,
            Came,
            Late,
            Withdrawn,
        } end = End::Closed;
        QTimer look;
        look.setInterval(5);
        const auto start = clock();
        QObject::connect(&look, &QTimer::timeout, &box, [&] {
            if (!box.isVisible())
                return;
            if (QFileInfo::exists(step.holdUntil))
                end = End::Came;
            else if (clock() - start >= std::chrono::milliseconds(step.holdMilliseconds))
                end = End::Late;
            else
                return;
            box.done(QDialog::Accepted);
        });
        if (request.withdrawal)
            request.withdrawal->WhileUp([&] {
                end = End::Withdrawn;
                box.reject();
            });
        // Logged once it is up, from inside its own loop, so that a test sees it shown.
        QTimer::singleShot(0, &box, [this, fields] {
            QStringList held = fields;
            held[0] = QStringLiteral("held");
            log.Write(held);
        });
        look.start();
        // Through the seam as a form runs, so that the program counts the box's loop as it
        // counts its own boxes' (a close waits for it); RunForm knows it by heldBox.
        heldBox = &box;
        ExecModal(box);
        heldBox.clear();
        look.stop();
        if (request.withdrawal)
            request.withdrawal->WhileUp({});
        switch (end) {
        case End::Came:
            break;
        case End::Late:
            Error(step.line, QStringLiteral("%1 did not come").arg(step.holdUntil));
            break;
        case End::Closed:
        case End::Withdrawn: {
            const MsgAnswer escape = EscapeAnswer(request.buttons);
            log.Write(fields << AnswerName(escape)
                             << (end == End::Closed ? QStringLiteral("closed")
                                                    : QStringLiteral("withdrawn")));
            return escape;
        }
        }
        log.Write(fields << AnswerName(answer));
        return answer;
    }

    std::optional<QString> AnswerFile(FileDialog& dialog)
    {
        QStringList fields{QStringLiteral("file"), dialog.ShownTitle(),
                           dialog.Filter(),        QString::number(dialog.FilterIndex()),
                           dialog.Folder(),        dialog.FileName()};
        const auto step = Take(Kind::File);
        if (!step) {
            log.Write(fields << QStringLiteral("cancel") << QStringLiteral("unscripted"));
            return std::nullopt;
        }
        if (step->argument == u"cancel") {
            log.Write(fields << QStringLiteral("cancel"));
            return std::nullopt;
        }
        log.Write(fields << step->argument);
        return step->argument;
    }

    int RunForm(QDialog& dialog)
    {
        if (&dialog == heldBox) {
            // A held box: it runs as a real one until the hold ends it; steps wait meanwhile.
            ++busy;
            QPointer<QDialog> box(&dialog);
            forms.push_back(box);
            PostQuit();
            const int result = dialog.exec();
            forms.erase(std::remove(forms.begin(), forms.end(), box), forms.end());
            --busy;
            PostQuit();
            return result;
        }
        std::optional<Step> step = Take(Kind::Form);
        const QString formClass = FormClass(dialog);
        if (step && step->name != formClass) {
            Error(step->line, QStringLiteral("form %1 but %2 is shown").arg(step->name, formClass));
            step.reset();
        }
        QPointer<QDialog> form(&dialog);
        // Set up and closed from inside its own modal loop, as a person would: the form has
        // been shown, and dialogs that its buttons open run nested in it.
        QTimer::singleShot(0, &dialog, [this, form, step] { AnswerForm(form, step); });
        ++busy;
        forms.push_back(form);
        PostQuit();
        int result = 0;
        RunWithStepsDuring(step && step->stepsDuring, [&] { result = dialog.exec(); });
        forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
        --busy;
        PostQuit();
        if (step && step->letRun && form)
            log.Write(QStringList{QStringLiteral("form"), formClass, form->windowTitle(),
                                  ModalResultName(result)}
                      << FormTexts(*form)
                      << (step->stepsDuring ? QStringLiteral("during") : QStringLiteral("let")));
        return result;
    }

    // Runs what a during form or a start step waits for; when stepsDuring, the following
    // steps run meanwhile from a ticker of its own: the runner's ticker does not fire inside
    // a loop that its own step started.
    template <typename Run> void RunWithStepsDuring(bool stepsDuring, Run run)
    {
        const int outerFloor = busyFloor;
        QTimer during;
        if (stepsDuring) {
            busyFloor = busy;
            during.setInterval(5);
            QObject::connect(&during, &QTimer::timeout, [this] { Tick(); });
            during.start();
        }
        run();
        during.stop();
        busyFloor = outerFloor;
    }

    // A modal window that did not come through the seam would wait for a person: after the
    // unused-step time it is logged and closed, so the run goes on.
    void CloseStrayModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        const bool ours = std::find(forms.begin(), forms.end(), modal) != forms.end();
        if (!modal || ours) {
            strayModal.clear();
            return;
        }
        if (strayModal != modal) {
            strayModal = modal;
            strayStart = clock();
            return;
        }
        if (clock() - strayStart < kUnusedAfter)
            return;
        Error(lastLine, QStringLiteral("%1 \"%2\" was shown outside the dialog seam and closed")
                            .arg(ClassName(*modal), modal->windowTitle()));
        strayModal.clear();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    void AnswerForm(QPointer<QDialog> form, const std::optional<Step>& step)
    {
        if (!form)
            return;
        const QString formClass = FormClass(*form);
        if (!step) {
            const QStringList texts = FormTexts(*form);
            form->reject();
            log.Write(QStringList{QStringLiteral("form"), formClass, form->windowTitle(),
                                  ModalResultName(mrCancel)}
                      << texts << QStringLiteral("unscripted"));
            return;
        }
        for (const auto& setting : step->settings) {
            if (!form || !form->isVisible())
                break;
            Apply(*form, setting, step->line);
        }
        if (!form)
            return;
        if (step->letRun) {
            // It ends by itself; one that outstays its time is closed so the run goes on.
            const int line = step->line;
            QTimer::singleShot(step->milliseconds, form, [this, form, line, formClass] {
                if (!form || !form->isVisible())
                    return;
                Error(line, QStringLiteral("%1 still open, closed").arg(formClass));
                form->reject();
            });
            return;
        }
        const QString caption = form->windowTitle();
        const QStringList texts = FormTexts(*form);
        if (form->isVisible()) {
            const int result = *ModalResultNamed(step->result);
            QAbstractButton* button = ButtonFor(*form, result);
            if (button && button->isEnabled()) {
                button->click();
                if (form && form->isVisible()) {
                    Error(step->line,
                          QStringLiteral("%1 stayed open after %2").arg(formClass, step->result));
                    form->reject();
                }
            } else {
                form->done(result);
            }
        }
        const int result = form ? form->result() : mrCancel;
        log.Write(QStringList{QStringLiteral("form"), formClass, caption, ModalResultName(result)}
                  << texts);
    }

    void Apply(QDialog& form, const Setting& setting, int line)
    {
        QWidget* widget = form.findChild<QWidget*>(setting.name);
        if (!widget) {
            Error(line, QStringLiteral("no widget %1 in %2").arg(setting.name, FormClass(form)));
            return;
        }
        if (!widget->isEnabled()) {
            Error(line, QStringLiteral("%1 is disabled").arg(setting.name));
            return;
        }
        const QString& value = setting.value;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (value == u"click") {
                button->click();
                return;
            }
            if (!button->isCheckable() || (value != u"0" && value != u"1")) {
                Error(line, QStringLiteral("%1 takes click, 0 or 1").arg(setting.name));
                return;
            }
            if (button->isChecked() != (value == u"1"))
                button->click();
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            spin->setValue(value.toInt());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            int page = -1;
            for (int i = 0; i < tabs->count() && page < 0; ++i)
                if (tabs->tabText(i).remove(u'&') == value)
                    page = i;
            if (page < 0) {
                Error(line, QStringLiteral("%1 has no page %2").arg(setting.name, value));
                return;
            }
            tabs->setCurrentIndex(page);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->selectAll();
            edit->insert(value);
            emit edit->textEdited(edit->text());
            emit edit->editingFinished();
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            text->setPlainText(value);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            plain->setPlainText(value);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const int index = combo->findText(value, Qt::MatchFixedString);
            if (index < 0 && !combo->isEditable()) {
                Error(line, QStringLiteral("%1 has no item %2").arg(setting.name, value));
                return;
            }
            if (index < 0) {
                combo->setEditText(value);
                return;
            }
            combo->setCurrentIndex(index);
            emit combo->activated(index);
            emit combo->textActivated(combo->itemText(index));
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            const auto items = list->findItems(value, Qt::MatchFixedString);
            if (items.isEmpty()) {
                Error(line, QStringLiteral("%1 has no item %2").arg(setting.name, value));
                return;
            }
            list->setCurrentItem(items.first());
        } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            QTreeWidgetItem* item = nullptr;
            for (const QString& part : value.split(u'/')) {
                QTreeWidgetItem* found = nullptr;
                const int count = item ? item->childCount() : tree->topLevelItemCount();
                for (int i = 0; i < count && !found; ++i) {
                    QTreeWidgetItem* candidate = item ? item->child(i) : tree->topLevelItem(i);
                    if (candidate->text(0) == part)
                        found = candidate;
                }
                if (!found) {
                    Error(line, QStringLiteral("%1 has no item %2").arg(setting.name, value));
                    return;
                }
                if (item)
                    item->setExpanded(true);
                item = found;
            }
            tree->setCurrentItem(item);
        } else {
            Error(line, QStringLiteral("%1 (%2) cannot be set")
                            .arg(setting.name, QLatin1String(widget->metaObject()->className())));
        }
    }

    // ---- steps that the runner itself carries out ----

    void Tick()
    {
        if (!running || busy > busyFloor || stopped || !strokes.empty())
            return;
        if (pause) {
            if (!pause->hasExpired())
                return;
            // The next step waits for the next look: the program's timers that came due within
            // the wait (a key interval, say) run first, however long the machine stalled.
            pause.reset();
            return;
        }
        SkipBadSteps();
        if (cursor >= steps.size() || !mainWindow) {
            Stop();
            return;
        }
        const Step& next = steps[cursor];
        if (next.kind == Kind::Gone || next.kind == Kind::Exists || next.kind == Kind::Enabled) {
            const QWidget* named = next.kind == Kind::Enabled ? NamedWidget(next.name) : nullptr;
            const bool waiting = next.kind == Kind::Gone     ? WidgetOfClassExists(next.name)
                                 : next.kind == Kind::Exists ? !QFileInfo::exists(next.name)
                                                             : !named || !named->isEnabled();
            if (waiting) {
                if (waitingFor != cursor) {
                    waitingFor = cursor;
                    waitStart = clock();
                    return;
                }
                if (clock() - waitStart < std::chrono::milliseconds(next.milliseconds))
                    return;
                Error(next.line, next.kind == Kind::Gone
                                     ? QStringLiteral("%1 still there").arg(next.name)
                                 : next.kind == Kind::Exists
                                     ? QStringLiteral("%1 did not come").arg(next.name)
                                     : QStringLiteral("%1 not enabled").arg(next.name));
            }
            ++cursor;
            return;
        }
        if (IsDialogStep(next)) {
            if (waitingFor != cursor) {
                waitingFor = cursor;
                waitStart = clock();
                return;
            }
            // A form given a long time to run may also be long in coming (a file still being
            // read on a slow machine).
            const bool awaited = (next.kind == Kind::Box && next.milliseconds > 0) ||
                                 (next.kind == Kind::File && next.milliseconds > 0) ||
                                 (next.kind == Kind::Form && !next.letRun && next.timed) ||
                                 (next.kind == Kind::Form && next.letRun && next.timed &&
                                  std::chrono::milliseconds(next.milliseconds) > kUnusedAfter);
            const auto unusedAfter = awaited ? std::chrono::milliseconds(next.milliseconds)
                                             : std::chrono::milliseconds(kUnusedAfter);
            if (clock() - waitStart < unusedAfter)
                return;
            log.Write({QStringLiteral("unused"), QString::number(next.line), ShownStep(next)});
            ++cursor;
            return;
        }
        const Step step = steps[cursor++];
        lastLine = step.line;
        ++busy;
        RunStep(step);
        --busy;
    }

    void Stop()
    {
        stopped = true;
        ticker.stop();
        watchdog.stop();
    }

    void RunStep(const Step& step)
    {
        switch (step.kind) {
        case Kind::Trigger:
            Trigger(step);
            break;
        case Kind::Type:
            Type(step);
            break;
        case Kind::Keys:
            Keys(step);
            break;
        case Kind::Click:
            Click(step);
            break;
        case Kind::Wait:
            pause.emplace(step.milliseconds);
            break;
        case Kind::Grab: {
            QWidget* window = step.name.isEmpty() ? mainWindow.data() : WidgetOfClass(step.name);
            if (!window)
                Error(step.line, QStringLiteral("no window of class %1").arg(step.name));
            // A bitmap where a timing run grabs only to see that the window was drawn.
            else if (!window->grab().save(
                         step.argument,
                         step.argument.endsWith(u".bmp", Qt::CaseInsensitive) ? "BMP" : "PNG"))
                Error(step.line, QStringLiteral("cannot write %1").arg(step.argument));
            break;
        }
        case Kind::Dump: {
            const QByteArray text = Dump(*mainWindow).toUtf8();
            std::string error;
            if (!os::AtomicWriteFile(QFile::encodeName(step.argument).toStdString(),
                                     text.constData(), static_cast<size_t>(text.size()), &error))
                Error(step.line, QStringLiteral("cannot write %1: %2")
                                     .arg(step.argument, QString::fromStdString(error)));
            break;
        }
        case Kind::Mark:
            log.Write({QStringLiteral("mark"), step.argument});
            break;
        case Kind::Close:
            Close(step);
            break;
        case Kind::Quit: {
            QPointer<QMainWindow> window = mainWindow;
            // Quit inside a modal form: the window closes the form and goes once it has
            // returned; the steps left answer what that close asks.
            if (window->close() || (window && CloseDeferred(*window))) {
                Stop();
                return;
            }
            if (window)
                Error(step.line, QStringLiteral("quit: the main window refused to close"));
            break;
        }
        case Kind::Quits:
            quitSignal = step.name == u"SIGINT"    ? SIGINT
                         : step.name == u"SIGTERM" ? SIGTERM
                         : step.name == u"SIGHUP"  ? SIGHUP
                                                   : 0;
            quitFront = FrontWindow();
            quitTimer.start(step.milliseconds);
            quitWatch.start();
            PostQuit();
            break;
        case Kind::Bad:
        case Kind::Gone:
        case Kind::Exists:
        case Kind::Enabled:
        case Kind::Box:
        case Kind::File:
        case Kind::Form:
            break;
        }
    }

    QAction* ActionOnPath(const QString& path, QString& why)
    {
        QList<QAction*> actions = mainWindow->menuBar()->actions();
        const QStringList parts = path.split(u'/');
        QAction* found = nullptr;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            found = nullptr;
            for (QAction* action : actions) {
                if (!action->isSeparator() &&
                    WithoutAmpersands(action->text()) == WithoutAmpersands(parts[i])) {
                    found = action;
                    break;
                }
            }
            if (!found) {
                why = QStringLiteral("no menu item %1").arg(path);
                return nullptr;
            }
            if (!found->isVisible() || !found->isEnabled()) {
                why = QStringLiteral("%1 is %2")
                          .arg(parts[i], found->isVisible() ? QStringLiteral("disabled")
                                                            : QStringLiteral("hidden"));
                return nullptr;
            }
            if (i + 1 < parts.size()) {
                if (!found->menu()) {
                    why = QStringLiteral("%1 has no submenu").arg(parts[i]);
                    return nullptr;
                }
                actions = found->menu()->actions();
            }
        }
        if (found && found->menu()) {
            why = QStringLiteral("%1 is a menu").arg(path);
            return nullptr;
        }
        return found;
    }

    void Trigger(const Step& step)
    {
        const QString& name = step.argument;
        if (auto* action = mainWindow->findChild<QAction*>(name)) {
            // An entry the design keeps hidden is still reached by its name, as the program's
            // own code reaches it (Qt reports a hidden action as disabled), unless the window
            // recorded that it would be disabled if shown.
            const QVariant hiddenEnabled = action->property(EnabledWhileHidden);
            const bool disabled = action->isVisible()
                                      ? !action->isEnabled()
                                      : hiddenEnabled.isValid() && !hiddenEnabled.toBool();
            if (disabled)
                Error(step.line, QStringLiteral("%1 is disabled").arg(name));
            else
                RunWithStepsDuring(step.stepsDuring, [action] { action->trigger(); });
            return;
        }
        if (auto* button = mainWindow->findChild<QAbstractButton*>(name)) {
            if (!button->isEnabled() || !button->isVisibleTo(mainWindow))
                Error(step.line, QStringLiteral("%1 is disabled or hidden").arg(name));
            else
                RunWithStepsDuring(step.stepsDuring, [button] { button->click(); });
            return;
        }
        QString why;
        if (QAction* action = ActionOnPath(name, why))
            RunWithStepsDuring(step.stepsDuring, [action] { action->trigger(); });
        else
            Error(step.line, why);
    }

    // Closes the window that shows a widget of the class, as its close box would: the
    // work-area frame around it, else its own window. Which window is active does not matter.
    void Close(const Step& step)
    {
        const QWidgetList widgets = QApplication::allWidgets();
        const auto found = std::find_if(widgets.begin(), widgets.end(), [&](const QWidget* w) {
            return w->isVisible() && ClassName(*w) == step.name;
        });
        if (found == widgets.end()) {
            Error(step.line, QStringLiteral("no window of class %1").arg(step.name));
            return;
        }
        // Only up to its own window: a tool window's parent may sit in a frame of its own.
        QWidget* frame = (*found)->window();
        for (QWidget* w = *found; w && w != frame; w = w->parentWidget()) {
            if (qobject_cast<QMdiSubWindow*>(w)) {
                frame = w;
                break;
            }
        }
        if (frame == mainWindow) {
            Error(step.line, QStringLiteral("%1 is the main window").arg(step.name));
            return;
        }
        QPointer<QWidget> closing(frame);
        frame->close();
        if (closing && closing->isVisible())
            Error(step.line, QStringLiteral("%1 refused to close").arg(step.name));
    }

    // The named widget of the focused window (else of the main window), or nullptr.
    QWidget* NamedWidget(const QString& name) const
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activeWindow();
        if (!window)
            window = mainWindow;
        QWidget* target = window->objectName() == name ? window : window->findChild<QWidget*>(name);
        if (!target && window != mainWindow)
            target = mainWindow->findChild<QWidget*>(name);
        return target;
    }

    // As NamedWidget, the step's; nullptr logged.
    QWidget* StepTarget(const Step& step)
    {
        QWidget* target = NamedWidget(step.name);
        if (!target)
            Error(step.line, QStringLiteral("no widget %1").arg(step.name));
        return target;
    }

    // A left click (press and release) at a point of the widget.
    void Click(const Step& step)
    {
        QPointer<QWidget> target = StepTarget(step);
        if (!target)
            return;
        const QPointF local(step.point);
        const QPointF global(target->mapToGlobal(step.point));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        if (!target)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    // A keys step: the focus given to the widget, then the strokes one a tick.
    void Keys(const Step& step)
    {
        QWidget* target = StepTarget(step);
        if (!target)
            return;
        QString error;
        std::deque<std::vector<Stroke>> ticks = Strokes(step.argument, error);
        if (!error.isEmpty()) {
            Error(step.line, error);
            return;
        }
        target->setFocus();
        strokeWindow = target->window()->windowHandle();
        strokeLine = step.line;
        strokes = std::move(ticks);
        strokeTimer.start(std::max(step.milliseconds, 1));
    }

    // The next tick's strokes, posted to the window with the focus as the window system posts
    // them: a key reaches the widget that has the focus when it comes, a click the widget under
    // it; posted, so that the timer is free to give the next while a key's work waits.
    void NextStroke()
    {
        if (strokes.empty() || stopped) {
            strokeTimer.stop();
            return;
        }
        const std::vector<Stroke> tick = std::move(strokes.front());
        strokes.pop_front();
        if (strokes.empty())
            strokeTimer.stop();
        for (const Stroke& s : tick) {
            if (s.widget.isEmpty()) {
                QWindow* window = QGuiApplication::focusWindow();
                if (!window)
                    window = strokeWindow;
                if (!window) {
                    Error(strokeLine, QStringLiteral("no window for the keys"));
                    continue;
                }
                QCoreApplication::postEvent(
                    window, new QKeyEvent(s.type, s.key, s.modifiers, s.text, s.autoRepeat));
                continue;
            }
            QWidget* widget = NamedWidget(s.widget);
            QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
            if (!window) {
                // Said once for the click's press and release.
                if (s.type == QEvent::MouseButtonPress)
                    Error(strokeLine, QStringLiteral("no widget %1").arg(s.widget));
                continue;
            }
            const QPointF at(widget->mapTo(widget->window(), s.point));
            const QPointF global(widget->mapToGlobal(s.point));
            const bool press = s.type == QEvent::MouseButtonPress;
            QCoreApplication::postEvent(
                window, new QMouseEvent(s.type, at, at, global, Qt::LeftButton,
                                        press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        }
    }

    void Type(const Step& step)
    {
        QWidget* target = StepTarget(step);
        if (!target)
            return;
        QPointer<QWidget> to(target);
        to->setFocus();
        const QString& text = step.argument;
        for (qsizetype i = 0; i < text.size() && to; ++i) {
            QChar c = text[i];
            int key = 0;
            QString typed;
            if (c == u'\\' && i + 1 < text.size()) {
                const QChar escape = text[++i];
                if (escape == u'n')
                    key = Qt::Key_Return, typed = QStringLiteral("\r");
                else if (escape == u'e')
                    key = Qt::Key_Escape, typed = QString(QChar(27));
                else if (escape == u't')
                    key = Qt::Key_Tab, typed = QStringLiteral("\t");
                else if (escape == u'{') {
                    // One key with its modifiers, written as a key sequence.
                    const qsizetype close = text.indexOf(u'}', i + 1);
                    const QKeySequence sequence =
                        QKeySequence::fromString(text.mid(i + 1, close < 0 ? -1 : close - i - 1),
                                                 QKeySequence::PortableText);
                    i = close < 0 ? text.size() : close;
                    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
                        Error(step.line, QStringLiteral("bad key in %1").arg(text));
                        return;
                    }
                    const QKeyCombination combination = sequence[0];
                    const int k = int(combination.key());
                    const QString keyText =
                        k >= 0x20 && k < 0x7f &&
                                !(combination.keyboardModifiers() & Qt::ControlModifier)
                            ? QString(QChar(k))
                            : QString();
                    SendKey(to, k, keyText, combination.keyboardModifiers());
                    continue;
                } else
                    c = escape;
            }
            if (key == 0) {
                typed = c;
                key = c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
            }
            SendKey(to, key, typed);
            // After Tab the keys go where the focus went.
            if (key == Qt::Key_Tab && to && to->window()->focusWidget())
                to = to->window()->focusWidget();
        }
    }
};

ScriptedUi::ScriptedUi(const QString& scriptPath, const QString& logPath, Clock clock)
    : impl_(std::make_unique<Impl>(logPath, clock ? std::move(clock) : Clock([] {
                                       return std::chrono::steady_clock::now();
                                   })))
{
    QFile file(scriptPath);
    if (scriptPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        impl_->Error(0, QStringLiteral("cannot read the script %1").arg(scriptPath));
        return;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = lines[i].trimmed();
        if (text.isEmpty() || text.startsWith(u'#'))
            continue;
        impl_->steps.push_back(ParseStep(static_cast<int>(i + 1), text));
    }
}

ScriptedUi::~ScriptedUi()
{
    if (!impl_->installed)
        return;
    os::SetMessageHandler(std::move(impl_->previousBoxes));
    SetModalHook(std::move(impl_->previousForms));
    SetFileDialogHook(std::move(impl_->previousFiles));
    SetHelpRecorder(std::move(impl_->previousHelpRecorder));
    SetHelpOpener(std::move(impl_->previousHelpOpener));
}

void ScriptedUi::Install()
{
    if (impl_->installed)
        return;
    impl_->installed = true;
    Impl* impl = impl_.get();
    impl->previousBoxes = os::SetMessageHandler([impl](const os::MessageBoxRequest& request) {
        MsgAnswer answer = EscapeAnswer(request.buttons);
        CallOnUiThread([&] {
            CloseSplash();
            answer = impl->AnswerBox(request);
        });
        return answer;
    });
    impl->previousForms = SetModalHook([impl](QDialog& dialog) { return impl->RunForm(dialog); });
    impl->previousFiles = SetFileDialogHook(
        [impl](FileDialog& dialog, QFileDialog&) { return impl->AnswerFile(dialog); });
    impl->previousHelpRecorder =
        SetHelpRecorder([impl](const QString& file, const QString& request) {
            impl->log.Write({QStringLiteral("help"), file, request});
        });
    // A scripted run shows no help viewer: the page is loaded in it unseen, for a grab step.
    impl->previousHelpOpener =
        SetHelpOpener([](const QUrl& page) { return TheHelpViewer().Load(page); });
}

void ScriptedUi::Run(QMainWindow& mainWindow)
{
    Impl* impl = impl_.get();
    impl->mainWindow = &mainWindow;
    impl->running = true;
    impl->stopped = false;
    impl->ticker.start();
    impl->watchdog.start();
}

bool ScriptedUi::Finished() const
{
    return impl_->stopped;
}

QString ScriptedUi::Dump(QMainWindow& mainWindow)
{
    QStringList lines;
    lines << Fields({QStringLiteral("caption"), mainWindow.windowTitle()});
    lines << QStringLiteral("menu");
    DumpMenu(lines, mainWindow.menuBar()->actions(), 1);

    QMdiArea* mdi = mainWindow.findChild<QMdiArea*>();
    lines << QStringLiteral("tool buttons");
    // Buttons on a tool bar in their order on it (buttons added later may stand in front of
    // older ones), then any others in creation order.
    QList<QToolButton*> buttons;
    for (QToolBar* bar : mainWindow.findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions())
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                buttons << button;
    }
    for (QToolButton* button : mainWindow.findChildren<QToolButton*>())
        if (!buttons.contains(button))
            buttons << button;
    for (QToolButton* button : buttons) {
        QString name = button->objectName();
        if (name.isEmpty() && button->defaultAction())
            name = button->defaultAction()->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) ||
            (mdi && mdi->isAncestorOf(button)))
            continue;
        lines << QStringLiteral("  ") +
                     Fields({name, Flag("visible", button->isVisibleTo(&mainWindow)),
                             Flag("enabled", button->isEnabled()),
                             Flag("checked", button->isChecked())});
    }

    lines << QStringLiteral("mdi children");
    if (mdi) {
        // Each in creation order, with how many windows lie in front of it (0: the front one).
        const QList<QMdiSubWindow*> stacked = mdi->subWindowList(QMdiArea::StackingOrder);
        for (QMdiSubWindow* sub : mdi->subWindowList(QMdiArea::CreationOrder)) {
            const QObject* form = sub->widget() ? static_cast<QObject*>(sub->widget()) : sub;
            const QRect g = sub->geometry();
            lines << QStringLiteral("  ") +
                         Fields({ClassName(*form), sub->windowTitle(),
                                 StateName(sub->windowState()),
                                 QStringLiteral("%1,%2,%3x%4")
                                     .arg(g.x())
                                     .arg(g.y())
                                     .arg(g.width())
                                     .arg(g.height()),
                                 QStringLiteral("depth=%1")
                                     .arg(stacked.size() - 1 - stacked.indexOf(sub))});
        }
    }

    lines << QStringLiteral("windows");
    QStringList windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == &mainWindow || !widget->isVisible())
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        windows << QStringLiteral("  ") + Fields({ClassName(*widget), widget->windowTitle()});
    }
    windows.sort();
    lines << windows;

    for (const auto& source : DumpSources()) {
        for (const QString& line : source.lines())
            lines << line;
    }
    return lines.join(u'\n') + u'\n';
}

bool InstallScriptedUiIfRequested()
{
    auto& scripted = ProcessScriptedUi();
    if (scripted)
        return true;
    if (qEnvironmentVariableIsEmpty("QYR_UI_SCRIPT"))
        return false;
    scripted = std::make_unique<ScriptedUi>(qEnvironmentVariable("QYR_UI_SCRIPT"),
                                            qEnvironmentVariable("QYR_UI_LOG"));
    // Programs this one starts (the log program, tools) would otherwise run this script too.
    // A run that also drives them names their own in QYR_UI_NEXT_SCRIPT and QYR_UI_NEXT_LOG.
    qunsetenv("QYR_UI_SCRIPT");
    qunsetenv("QYR_UI_LOG");
    if (!qEnvironmentVariableIsEmpty("QYR_UI_NEXT_SCRIPT")) {
        qputenv("QYR_UI_SCRIPT", qgetenv("QYR_UI_NEXT_SCRIPT"));
        qputenv("QYR_UI_LOG", qgetenv("QYR_UI_NEXT_LOG"));
    }
    qunsetenv("QYR_UI_NEXT_SCRIPT");
    qunsetenv("QYR_UI_NEXT_LOG");
    scripted->Install();
    // Gone with the application, while its event loop still exists.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { ProcessScriptedUi().reset(); });
    return true;
}

void RunScriptedUi(QMainWindow& mainWindow)
{
    if (auto& scripted = ProcessScriptedUi())
        scripted->Run(mainWindow);
}

} // namespace qyr::ui
