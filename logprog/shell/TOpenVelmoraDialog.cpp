/*
 * Runs the program's file dialog with a notes box added, and hands back the chosen path and
 * filter. Execute copies the public fields into the dialog and has AddPreview called on the Qt
 * dialog behind it. From then on signals of that dialog drive the box, and a one-time event filter
 * sets the window's position. The constructor binds the library and the destructor releases it, so
 * the object has to live as long as previews are wanted.
 */
#include "logprog/shell/TOpenVelmoraDialog.h"

#include "logprog/model/FileNotes.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

namespace qyr::logshell {

namespace {

// Places the dialog once it is shown: centred across the screen, at a third of the free height.
class PlaceOnShow : public QObject
{
public:
    using QObject::QObject;

protected:
    // Acts on the first show only, then removes and deletes itself, so a position the user picks
    // later is kept. With a free area of 1920 by 1040 at 0,0 and a frame of 800 by 600, the dialog
    // goes to x 560 and y 146. The result is false so that the dialog still handles the event;
    // deleteLater is needed because the object is inside its own handler.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            if (QScreen* screen = dialog->screen()) {
                const QRect free = screen->availableGeometry();
                const QSize size = dialog->frameGeometry().size();
                dialog->move(free.left() + (free.width() - size.width()) / 2,
                             free.top() + (free.height() - size.height()) / 3);
            }
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

TOpenVelmoraDialog::TOpenVelmoraDialog() : bound_(logmodel::LoadVelmora())
{}

// A binding that failed must not be released, hence the check; copying is disabled so that one
// binding is not released twice.
TOpenVelmoraDialog::~TOpenVelmoraDialog()
{
    if (bound_)
        logmodel::FreeVelmora();
}

void TOpenVelmoraDialog::AddPreview(QFileDialog& dialog)
{
    auto* box = new QPlainTextEdit(&dialog);
    box->setObjectName(QStringLiteral("NotesPreview"));
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 4 + 12);
    // In a grid the box takes a new row below the last one, across all columns. Any other layout
    // just gets it appended.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog.layout())
        dialog.layout()->addWidget(box);
    // An empty path, a folder or a name that does not exist clears the box, so the notes of an
    // earlier file do not linger.
    auto show = [box](const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            box->clear();
            return;
        }
        box->setPlainText(
            ui::ToQString(logmodel::PreviewText(QFile::encodeName(path).toStdString())));
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, box, show);
    // Follows a typed name as well as the list. A relative name is resolved against the folder
    // shown: "run1.stf" in /data previews /data/run1.stf. If the dialog has no such field, the
    // preview follows the list alone.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(name, &QLineEdit::textChanged, box, [&dialog, show](const QString& text) {
            show(text.isEmpty() ? text : dialog.directory().absoluteFilePath(text));
        });
    }
    dialog.installEventFilter(new PlaceOnShow(&dialog));
}

bool TOpenVelmoraDialog::Execute(QWidget* parent)
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(Title);
    dialog.SetFilter(Filter);
    dialog.SetFilterIndex(FilterIndex);
    dialog.SetFolder(InitialDir);
    dialog.SetExtraWidgets([](QFileDialog& shown) { AddPreview(shown); });
    const bool chosen = dialog.Execute(parent);
    // Cancel empties FileName but leaves FilterIndex as it was; a filter picked in the dialog is
    // kept for the next Execute only when a file was chosen.
    FileName = chosen ? dialog.FileName() : QString();
    if (chosen)
        FilterIndex = dialog.FilterIndex();
    return chosen;
}

} // namespace qyr::logshell
