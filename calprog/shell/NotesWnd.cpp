/*
 * Shows a calibration's notes in an editor, writes them back when the window closes, and prints
 * them. The text travels from the image to the editor in FormShow and returns in FormClose; in
 * between, typing merely tells the main window that the calibration has changed. One slot holds
 * the current window, and NotesForm hides it from callers as soon as it has closed, even while the
 * object still lives. Printing takes the editor's text, so edits not yet written back are printed
 * too.
 */
#include "calprog/shell/NotesWnd.h"

#include "calprog/shell/AddDlg.h"
#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/IniMap.h"

#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Printing.h"
#include "platform/ui/WindowSlot.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qyr::shell {

namespace {

// The notes' shortcut text in the context window.
constexpr int ContextKindNotes = 8;

// The printed lines: each paragraph wrapped at word boundaries to width.
QStringList WrapLines(const QString& text, const QFont& font, QPaintDevice* device, int width)
{
    QStringList lines;
    // Without this, each line of a CR LF text would keep a stray carriage return after the split.
    const QString plain = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& paragraph : plain.split(u'\n')) {
        QTextLayout layout(paragraph, font, device);
        QTextOption option;
        // A word wider than the whole line is broken inside instead of running off the page.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it must be set before the next
            // createLine, which starts from that point.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // A blank paragraph still takes up a line, so the spacing of the notes survives in print.
        if (lines.size() == before)
            lines << QString();
    }
    return lines;
}

} // namespace

namespace {

ui::WindowSlot<TNotesForm>& NotesSlot()
{
    static ui::WindowSlot<TNotesForm> form;
    return form;
}

} // namespace

// The closed_ test matters between the close and the deletion, when the slot may still hold the
// window.
TNotesForm* NotesForm()
{
    TNotesForm* form = NotesSlot();
    return form && !form->closed_ ? form : nullptr;
}

TNotesForm::TNotesForm(QWidget* owner, model::CalibrationRef calibration)
    : TNotesForm(owner, calibration, Qt::WindowNoState)
{}

TNotesForm::TNotesForm(QWidget* owner, model::CalibrationRef calibration, Qt::WindowStates state)
    : QWidget(nullptr), calibration_(calibration)
{
    setObjectName("NotesForm");
    ui::SetHelpContext(*this, 3000);
    setWindowTitle("Notes");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    // The forms' family, a little larger for reading.
    QFont font = ui::FormFont();
    font.setPixelSize(13);
    Memo1->setFont(font);
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(palette);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab is typed into the notes instead of moving the focus, which is why the event filter
    // counts it as a change.
    Memo1->setTabChangesFocus(false);
    Memo1->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    resize(427, 272);
    // Registered before the window is shown, so that code run by the show already finds it through
    // NotesForm.
    NotesSlot() = this;

    auto* mainForm = qobject_cast<TMainForm*>(owner);
    if (mainForm && mainForm->MdiArea()) {
        QMdiSubWindow* frame = mainForm->MdiArea()->addSubWindow(this);
        // The area reports the activation of any of its windows, so the handler compares the
        // frame. It is connected before show so as not to miss the first activation.
        connect(mainForm->MdiArea(), &QMdiArea::subWindowActivated, this,
                [this, frame](QMdiSubWindow* active) {
                    if (active == frame)
                        FormActivate();
                });
        frame->show();
        // The frame's borders, known once it is shown, around the client size asked for.
        frame->resize(frame->size() - size() + QSize(427, 272));
        // Applied after the resize, so that the size set above belongs to the normal state.
        frame->setWindowState(state);
        return;
    }
    // The frame frees its child when it closes; a window of its own frees itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // Changing the parent hides a widget, hence the explicit show below.
    setParent(owner, Qt::Window);
    setWindowState(state);
    show();
}

TNotesForm::~TNotesForm() = default;

void TNotesForm::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. Running FormShow then would reload the image's notes over the text being typed.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TNotesForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

bool TNotesForm::eventFilter(QObject* watched, QEvent* event)
{
    // Every key that types (Backspace, Enter and Tab included), not the ones that move.
    if (watched == Memo1 && event->type() == QEvent::KeyPress &&
        !static_cast<QKeyEvent*>(event)->text().isEmpty())
        Memo1KeyPress();
    // The key still goes on to the editor; the filter merely observes it.
    return QWidget::eventFilter(watched, event);
}

void TNotesForm::FormShow()
{
    const auto* image = calibration_.Image();
    shownText_ = image ? NotesToQString(image->Notes()) : QString();
    Memo1->setPlainText(shownText_);
}

void TNotesForm::FormActivate()
{
    Memo1->setFocus();
    if (TContextForm* context = ContextForm())
        context->ShowShortcuts(ContextKindNotes);
}

void TNotesForm::Memo1KeyPress()
{
    if (TMainForm* mainForm = MainForm())
        mainForm->CalibrationChanged();
}

// Runs its work once: closed_ is set first, so a second call returns at the start. The image is
// written only when the text differs from what FormShow loaded, and not at all when there is no
// image.
void TNotesForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    auto* image = calibration_.Image();
    const QString text = Memo1->toPlainText();
    if (image && text != shownText_)
        image->SetNotes(NotesFromQString(text));
}

void TNotesForm::Print(QPrinter& printer, QPainter& painter)
{
    PrintNotes(
        painter, ui::PagePixels(printer).size(), [&printer] { ui::NewPage(printer); },
        Memo1->toPlainText());
}

// Positions are in device pixels. With a height h of 20, step is 30 and the first line starts at h
// + step = 50. A page 3000 high holds (3000 - 60) / 30 = 98 lines; the last starts at 50 + 97 * 30
// = 2960 and ends at 2980, still on the page.
void PrintNotes(QPainter& painter, QSize pageSize, const std::function<void()>& newPage,
                const QString& text)
{
    QPaintDevice* device = painter.device();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    const QFontMetrics metrics(font, device);
    const QFontMetrics titleMetrics(titleFont, device);
    const int h = metrics.height();
    const int w = metrics.horizontalAdvance(u'X');
    const int step = (3 * h) / 2;
    // The ten widths are the two margins of five, the left one being the 5 * w at which the lines
    // are drawn. The lower bound keeps the width positive on a very narrow page.
    const QStringList lines = WrapLines(text, font, device, std::max(w, pageSize.width() - 10 * w));
    const int perPage = std::max(1, (pageSize.height() - 2 * step) / step);

    painter.save();
    painter.setPen(Qt::black);
    // Starting with a full page makes the first line draw the heading. Empty notes still wrap to
    // one blank line, so they print a headed page.
    int onPage = perPage;
    bool first = true;
    int y = 0;
    for (const QString& line : lines) {
        if (onPage >= perPage) {
            if (!first)
                newPage();
            first = false;
            const QString title = QStringLiteral("Notes");
            painter.setFont(titleFont);
            painter.drawText((pageSize.width() - titleMetrics.horizontalAdvance(title)) / 2,
                             h + titleMetrics.ascent(), title);
            painter.setFont(font);
            y = h + step;
            onPage = 0;
        }
        painter.drawText(5 * w, y + metrics.ascent(), line);
        y += step;
        ++onPage;
    }
    painter.restore();
}

} // namespace qyr::shell
