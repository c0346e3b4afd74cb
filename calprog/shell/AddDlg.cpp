#include "calprog/shell/AddDlg.h"

#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace qyr::shell {

namespace {

// Lines of notes the boxes show before they scroll.
constexpr int NotesLines = 4;

// A row below the dialog's own: the label beside the file-name and file-type labels, the
// field under their boxes. Qt's own dialog lays out on a grid; anything else gets a plain row.
void AddRow(QFileDialog& dialog, QLabel* label, QWidget* field)
{
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        if (label)
            grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(field, row, 1, 1, std::max(1, grid->columnCount() - 1));
        return;
    }
    if (QLayout* layout = dialog.layout()) {
        if (label)
            layout->addWidget(label);
        layout->addWidget(field);
    }
}

QPlainTextEdit* MakeNotesBox(QFileDialog& dialog, bool readOnly)
{
    auto* box = new QPlainTextEdit(&dialog);
    box->setObjectName(NotesBoxName);
    box->setReadOnly(readOnly);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on, as in the dialog's other boxes.
    box->setTabChangesFocus(true);
    const QFontMetrics metrics(box->font());
    const QMargins margins = box->contentsMargins();
    box->setFixedHeight(metrics.lineSpacing() * NotesLines + margins.top() + margins.bottom() +
                        2 * int(box->document()->documentMargin()));
    auto* label = new QLabel(QStringLiteral("Notes:"), &dialog);
    label->setBuddy(box);
    AddRow(dialog, label, box);
    return box;
}

// The 1-based entry of a file-type text as the dialog reports it: the full entry, or only its
// description where the details are hidden.
int EntryOf(const QFileDialog& dialog, const QString& chosen)
{
    const QStringList filters = dialog.nameFilters();
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const QString& filter = filters[i];
        if (filter == chosen)
            return int(i) + 1;
        const qsizetype open = filter.lastIndexOf(QStringLiteral(" ("));
        if (open >= 0 && filter.left(open) == chosen)
            return int(i) + 1;
    }
    return 0;
}

} // namespace

QString NotesToQString(const std::string& notes)
{
    QString text = qyr::ui::ToQString(notes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::string NotesFromQString(const QString& text)
{
    QString notes = text;
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    notes.replace(u'\n', QStringLiteral("\r\n"));
    return qyr::ui::FromQString(notes);
}

void AddOpenNotesPanel(QFileDialog& dialog,
                       std::function<std::string(const std::string& path)> notesOf,
                       std::function<void(int entry)> filterChosen)
{
    QPlainTextEdit* box = MakeNotesBox(dialog, true);
    auto show = [box, notesOf = std::move(notesOf)](const QString& path) {
        box->clear();
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return;
        box->setPlainText(NotesToQString(notesOf(QFile::encodeName(path).toStdString())));
    };
    // The selection moves with a click or the arrow keys (the current file), or with a name
    // typed or completed in the file-name box.
    QObject::connect(&dialog, &QFileDialog::currentChanged, box, show);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(name, &QLineEdit::textChanged, box, [&dialog, show](const QString& text) {
            show(text.isEmpty() ? text : dialog.directory().absoluteFilePath(text));
        });
    }
    QObject::connect(&dialog, &QFileDialog::filterSelected, box,
                     [&dialog, filterChosen = std::move(filterChosen)](const QString& chosen) {
                         const int entry = EntryOf(dialog, chosen);
                         if (entry > 0 && filterChosen)
                             filterChosen(entry);
                     });
}

void AddSaveNotesPanel(QFileDialog& dialog, std::string& notes)
{
    QPlainTextEdit* box = MakeNotesBox(dialog, false);
    box->setPlainText(NotesToQString(notes));
    QObject::connect(box, &QPlainTextEdit::textChanged, box,
                     [box, &notes] { notes = NotesFromQString(box->toPlainText()); });
}

void AddCheckPanel(QFileDialog& dialog, bool& flag)
{
    auto* check = new QCheckBox(QStringLiteral("Add template button"), &dialog);
    check->setObjectName(TemplateButtonBoxName);
    // The text stands left of the box.
    check->setLayoutDirection(Qt::RightToLeft);
    check->setChecked(true);
    flag = true;
    QObject::connect(check, &QCheckBox::toggled, check, [&flag](bool checked) { flag = checked; });
    AddRow(dialog, nullptr, check);
}

} // namespace qyr::shell
