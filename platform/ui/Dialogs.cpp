#include "platform/ui/Dialogs.h"

#include "platform/ui/Help.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace qyr::ui {
namespace {

// The modal loops the seam runs now (on the UI thread): a box closed has left the screen at once,
// its loop only once the loop is next reached.
int modalLoops = 0;

struct ModalLoop
{
    ModalLoop() { ++modalLoops; }
    ~ModalLoop() { --modalLoops; }
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
};

// The rounds a close has waited for modal boxes; unset while none is put off.
constexpr char CloseRounds[] = "qyrCloseRounds";
constexpr int MaxCloseRounds = 100;

using os::MsgAnswer;
using os::MsgButtons;

struct ButtonOf
{
    QMessageBox::StandardButton button;
    MsgAnswer answer;
};

std::vector<ButtonOf> ButtonsOf(MsgButtons buttons)
{
    using B = QMessageBox;
    switch (buttons) {
    case MsgButtons::OkCancel:
        return {{B::Ok, MsgAnswer::Ok}, {B::Cancel, MsgAnswer::Cancel}};
    case MsgButtons::YesNo:
        return {{B::Yes, MsgAnswer::Yes}, {B::No, MsgAnswer::No}};
    case MsgButtons::YesNoCancel:
        return {{B::Yes, MsgAnswer::Yes}, {B::No, MsgAnswer::No}, {B::Cancel, MsgAnswer::Cancel}};
    case MsgButtons::RetryCancel:
        return {{B::Retry, MsgAnswer::Retry}, {B::Cancel, MsgAnswer::Cancel}};
    case MsgButtons::AbortRetryIgnore:
        return {{B::Abort, MsgAnswer::Abort},
                {B::Retry, MsgAnswer::Retry},
                {B::Ignore, MsgAnswer::Ignore}};
    case MsgButtons::RetryIgnoreCancel:
        return {{B::Retry, MsgAnswer::Retry},
                {B::Ignore, MsgAnswer::Ignore},
                {B::Cancel, MsgAnswer::Cancel}};
    case MsgButtons::Ok:
        break;
    }
    return {{B::Ok, MsgAnswer::Ok}};
}

QMessageBox::Icon IconOf(os::MsgIcon icon)
{
    switch (icon) {
    case os::MsgIcon::Information:
        return QMessageBox::Information;
    case os::MsgIcon::Warning:
        return QMessageBox::Warning;
    case os::MsgIcon::Error:
        return QMessageBox::Critical;
    case os::MsgIcon::Question:
        return QMessageBox::Question;
    case os::MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

MsgAnswer ShowQtBox(const os::MessageBoxRequest& request)
{
    CloseSplash();
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(parent);
    SetUpMessageBox(box, request);
    ModalLoop loop;
    // A box withdrawn while it is up closes as Escape closes it.
    if (request.withdrawal) {
        if (request.withdrawal->Withdrawn())
            return EscapeAnswer(request.buttons);
        request.withdrawal->WhileUp([&box] { box.reject(); });
    }
    box.exec();
    if (request.withdrawal)
        request.withdrawal->WhileUp({});
    return AnswerOf(box, request.buttons);
}

std::mutex hookMutex;
ModalHook modalHook;
FileDialogHook fileDialogHook;

// The splash while it is up; read and closed on the UI thread only.
QPointer<QWidget>& Splash()
{
    static QPointer<QWidget> splash;
    return splash;
}

template <typename Hook> Hook CurrentHook(const Hook& hook)
{
    std::lock_guard lock(hookMutex);
    return hook;
}

// The patterns of a name filter as the dialog shows it: "Calibration (*.cal *.zdf)".
QStringList PatternsOf(const QString& nameFilter)
{
    const qsizetype open = nameFilter.lastIndexOf(u'(');
    const qsizetype close = nameFilter.lastIndexOf(u')');
    if (open < 0 || close < open)
        return {};
    return nameFilter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
}

// Asks its own overwrite question through the seam, so that tests and the scripted UI see it.
// In an open dialog, a typed name that the dialog will not take gets a line saying why.
class SeamFileDialog : public QFileDialog
{
public:
    SeamFileDialog(const FileDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {}

    void AddTypedNameHint()
    {
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (owner_.GetMode() != FileDialog::Mode::Open || !name)
            return;
        hint_ = new QLabel(this);
        hint_->setObjectName(QStringLiteral("TypedNameHint"));
        hint_->setWordWrap(true);
        hint_->hide();
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(hint_, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        else if (layout())
            layout()->addWidget(hint_);
        auto update = [this, name] { ShowWhyNotTaken(name->text()); };
        connect(name, &QLineEdit::textChanged, this, update);
        connect(this, &QFileDialog::filterSelected, this, update);
        if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            connect(types, &QComboBox::currentIndexChanged, this, update);
        connect(this, &QFileDialog::directoryEntered, this, update);
    }

    // The detail view's size, type and date columns as wide as what they show, the name taking
    // the rest: Qt's own widths cut a size or a date in the middle ("115....KiB").
    void FitDetailColumns()
    {
        auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!details)
            return;
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(60);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        // Room for a name beside them.
        resize(std::max(width(), 760), std::max(height(), 420));
        // The places beside the files as wide as their names ("Computer", not "Com...").
        auto* places = findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!places || !places->model() || !splitter || splitter->count() != 2)
            return;
        const QFontMetrics metrics(places->font());
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(
                                          places->model()->index(row, 0).data().toString()));
        const int wanted = widest + places->iconSize().width() + 24 +
                           places->verticalScrollBar()->sizeHint().width();
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() == 2 && sizes[0] < wanted)
            splitter->setSizes({wanted, std::max(0, sizes[0] + sizes[1] - wanted)});
    }

    void accept() override
    {
        if (owner_.GetMode() == FileDialog::Mode::Save) {
            const QStringList files = selectedFiles();
            if (!files.isEmpty() && !owner_.ConfirmOverwrite(files.first()))
                return;
        }
        QFileDialog::accept();
    }

private:
    // Only a name of a file that exists but is not of the chosen type is explained: what is
    // still being typed, or a folder, needs no word.
    void ShowWhyNotTaken(const QString& typed)
    {
        const QString trimmed = typed.trimmed();
        QString why;
        if (!trimmed.isEmpty() && !trimmed.contains(u'*') && !trimmed.contains(u'?')) {
            const QFileInfo file(directory().absoluteFilePath(trimmed));
            // The file-type box says which filter is in force as soon as it changes; the
            // dialog's own answer may lag, and gives the description alone where the details
            // are hidden.
            const QStringList full = owner_.NameFilters();
            qsizetype at = owner_.Descriptions().indexOf(selectedNameFilter());
            if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                at = types->currentIndex();
            const QString filter = at >= 0 && at < full.size() ? full[at] : selectedNameFilter();
            const QStringList patterns = PatternsOf(filter);
            const bool matches =
                patterns.isEmpty() ||
                std::any_of(patterns.begin(), patterns.end(),
                            [&](const QString& p) { return QDir::match(p, file.fileName()); });
            if (file.isFile() && !matches) {
                const qsizetype open = filter.lastIndexOf(QStringLiteral(" ("));
                why = QStringLiteral("\"%1\" is not of the file type \"%2\" (%3): choose that "
                                     "type's file, or another file type.")
                          .arg(file.fileName(), open > 0 ? filter.left(open) : filter,
                               patterns.join(QStringLiteral(", ")));
            }
        }
        hint_->setText(why);
        hint_->setVisible(!why.isEmpty());
    }

    QLabel* hint_ = nullptr;

    const FileDialog& owner_;
};

} // namespace

MsgAnswer EscapeAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel:
    case MsgButtons::RetryIgnoreCancel:
        return MsgAnswer::Cancel;
    case MsgButtons::YesNo:
        return MsgAnswer::No;
    case MsgButtons::AbortRetryIgnore:
        return MsgAnswer::Abort;
    case MsgButtons::Ok:
        break;
    }
    return MsgAnswer::Ok;
}

void SetUpMessageBox(QMessageBox& box, const os::MessageBoxRequest& request)
{
    box.setWindowTitle(ToQString(request.caption));
    // The model's texts are plain; a "<" must never turn one into markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(request.text));
    box.setIcon(IconOf(request.icon));
    const MsgAnswer escape = EscapeAnswer(request.buttons);
    const MsgAnswer preset = os::DefaultAnswer(request);
    for (const auto& [standard, answer] : ButtonsOf(request.buttons)) {
        QPushButton* button = box.addButton(standard);
        if (answer == preset)
            box.setDefaultButton(button);
        if (answer == escape)
            box.setEscapeButton(button);
    }
    if (request.helpContext <= 0)
        return;
    QPushButton* help = box.addButton(QMessageBox::Help);
    help->setObjectName(QStringLiteral("HelpButton"));
    // Help opens the topic and leaves the box open: the button box must not end the box.
    if (auto* buttonBox = box.findChild<QDialogButtonBox*>())
        QObject::disconnect(help, &QAbstractButton::clicked, buttonBox, nullptr);
    const int context = request.helpContext;
    QObject::connect(help, &QAbstractButton::clicked, &box, [context] {
        RunHelp(QString::fromLatin1(MessageHelpFile), ContextRequest(context));
    });
}

MsgAnswer AnswerOf(const QMessageBox& box, MsgButtons buttons)
{
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& [standard, answer] : ButtonsOf(buttons)) {
        if (standard == clicked)
            return answer;
    }
    return EscapeAnswer(buttons);
}

os::MessageHandler InstallQtMessageHandler()
{
    return os::SetMessageHandler([](const os::MessageBoxRequest& request) {
        MsgAnswer answer = EscapeAnswer(request.buttons);
        CallOnUiThread([&] {
            // Without the application (a link closed at exit) this runs on the caller's
            // thread, perhaps a worker's, and no window can be built anywhere: the text goes
            // to standard error and the box's escape answer stands.
            if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
                std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
                return;
            }
            answer = ShowQtBox(request);
        });
        return answer;
    });
}

void SetSplash(QWidget* splash)
{
    Splash() = splash;
}

void CloseSplash()
{
    if (QWidget* splash = Splash().data()) {
        Splash() = nullptr;
        splash->close();
    }
}

int ExecModal(QDialog& dialog)
{
    CloseSplash();
    // Qt centres a dialog over its parent even while the parent is not shown yet (a window
    // asking for its options before it opens), which puts it at the screen's corner.
    PlaceOverOwner(dialog, dialog.parentWidget());
    ModalLoop loop;
    if (auto hook = CurrentHook(modalHook))
        return hook(dialog);
    return dialog.exec();
}

CloseWhileModal DeferCloseWhileModal(QWidget& window)
{
    const int rounds = window.property(CloseRounds).toInt();
    QPointer<QWidget> box = QApplication::activeModalWidget();
    if (!box && modalLoops == 0) {
        window.setProperty(CloseRounds, QVariant());
        return CloseWhileModal::Proceeds;
    }
    auto refuse = [&window] {
        window.setProperty(CloseRounds, QVariant());
        return CloseWhileModal::Refused;
    };
    if (rounds >= MaxCloseRounds)
        return refuse();
    if (box) {
        box->close();
        if (box && box->isVisible())
            return refuse();
    }
    window.setProperty(CloseRounds, rounds + 1);
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    return CloseWhileModal::Waits;
}

bool CloseDeferred(const QWidget& window)
{
    return window.property(CloseRounds).isValid();
}

bool RefuseCloseSayingWhyOnce(QObject& window, bool& telling, const std::function<void()>& show)
{
    if (telling)
        return true;
    telling = true;
    // The window may go while its box is up (its work ended it); the flag goes with it.
    QPointer<QObject> self(&window);
    show();
    if (self)
        telling = false;
    return true;
}

ModalHook SetModalHook(ModalHook hook)
{
    std::lock_guard lock(hookMutex);
    return std::exchange(modalHook, std::move(hook));
}

FileDialogHook SetFileDialogHook(FileDialogHook hook)
{
    std::lock_guard lock(hookMutex);
    return std::exchange(fileDialogHook, std::move(hook));
}

void FileDialog::SetDefaultExtension(const QString& extension)
{
    QString clean = extension;
    while (clean.startsWith(u'*') || clean.startsWith(u'.'))
        clean.remove(0, 1);
    defaultExtension_ = clean;
}

QString FileDialog::ShownTitle() const
{
    if (!title_.isEmpty())
        return title_;
    switch (mode_) {
    case Mode::Save:
        return QStringLiteral("Save As");
    case Mode::Folder:
        return QStringLiteral("Select Folder");
    case Mode::Open:
        break;
    }
    return QStringLiteral("Open");
}

QStringList FileDialog::Descriptions() const
{
    QStringList descriptions;
    const QStringList parts = filter_.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        descriptions << parts[i];
    return descriptions;
}

QStringList FileDialog::NameFilters() const
{
    QStringList filters;
    const QStringList parts = filter_.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (auto& pattern : patterns)
            pattern = pattern.trimmed();
        // The details in brackets are hidden; the description alone is shown.
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return filters;
}

bool FileDialog::ConfirmOverwrite(const QString& path) const
{
    const QFileInfo info(path);
    if (mode_ != Mode::Save || !info.exists() || info.isDir())
        return true;
    const QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                             .arg(QDir::toNativeSeparators(path));
    return os::ShowMessage(FromQString(text), FromQString(ShownTitle()), os::MsgIcon::Warning,
                           os::MsgButtons::YesNo) == MsgAnswer::Yes;
}

bool FileDialog::Execute(QWidget* parent)
{
    SeamFileDialog dialog(*this, parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(ShownTitle());
    switch (mode_) {
    case Mode::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(multiSelect_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case Mode::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case Mode::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!folder_.isEmpty())
        dialog.setDirectory(folder_);
    const QStringList filters = NameFilters();
    if (mode_ != Mode::Folder && !filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = filterIndex_ >= 1 && filterIndex_ <= filters.size() ? filterIndex_ : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!defaultExtension_.isEmpty())
        dialog.setDefaultSuffix(defaultExtension_);
    if (!fileName_.isEmpty())
        dialog.selectFile(fileName_);
    if (extras_)
        extras_(dialog);
    dialog.AddTypedNameHint();
    dialog.FitDetailColumns();

    CloseSplash();
    if (auto hook = CurrentHook(fileDialogHook)) {
        for (;;) {
            std::optional<QString> chosen = hook(*this, dialog);
            fileNames_.clear();
            if (!chosen || chosen->isEmpty()) {
                fileName_.clear();
                return false;
            }
            // A bare name lands in the dialog's folder, as one typed into the dialog does.
            const QDir base(folder_.isEmpty() ? QDir::currentPath() : folder_);
            if (mode_ == Mode::Open && multiSelect_) {
                for (const QString& one : chosen->split(u'|', Qt::SkipEmptyParts))
                    fileNames_ << QDir::cleanPath(base.absoluteFilePath(one));
                fileName_ = fileNames_.value(0);
                return !fileNames_.isEmpty();
            }
            QString path = QDir::cleanPath(base.absoluteFilePath(*chosen));
            if (mode_ == Mode::Save && !defaultExtension_.isEmpty() &&
                QFileInfo(path).suffix().isEmpty())
                path += u'.' + defaultExtension_;
            if (!ConfirmOverwrite(path))
                continue;
            fileName_ = path;
            fileNames_ = QStringList{path};
            return true;
        }
    }

    fileNames_.clear();
    int result = 0;
    {
        ModalLoop loop;
        result = dialog.exec();
    }
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        fileName_.clear();
        return false;
    }
    fileNames_ = dialog.selectedFiles();
    fileName_ = fileNames_.first();
    if (!filters.isEmpty()) {
        // With the details hidden, some Qt versions give the description alone.
        const QString selected = dialog.selectedNameFilter();
        qsizetype chosen = filters.indexOf(selected);
        if (chosen < 0)
            chosen = Descriptions().indexOf(selected);
        if (chosen >= 0)
            filterIndex_ = static_cast<int>(chosen) + 1;
    }
    return true;
}

} // namespace qyr::ui
