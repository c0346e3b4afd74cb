/*
 * Shows a list of text lines in a read-only dialog and prints the same list on request. The
 * constructor takes the lines, builds the controls and fills the text box through FormShow, so the
 * dialog is complete before it is shown. Printing works from the stored lines, not from the text
 * box: PrintButtonClick opens a print job and hands its painter to PrintLines, which asks for
 * further pages through a callback. PrintLines is static and uses no dialog state.
 */
#include "calprog/setup/TTeleInfoForm.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qyr::setup {

namespace {

// Screen and paper share this font. The style hint and fixed pitch steer Qt to another typewriter
// font where Courier is absent, so text aligned with spaces stays in columns.
QFont Courier()
{
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(9);
    return font;
}

} // namespace

TTeleInfoForm::TTeleInfoForm(std::vector<std::string> lines, QWidget* owner, int kind)
    : QDialog(owner), lines_(std::move(lines)), kind_(kind)
{
    setWindowTitle(QStringLiteral("Telemetry Info"));
    // With CustomizeWindowHint only the listed decorations appear: a title bar without a close
    // button. OK or Escape ends the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(533, 379);
    setMinimumSize(265, 302);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Serial Telemetry Stream Information"), this);
    auto* groupLayout = new QVBoxLayout(group);
    InfoEdit = new QTextEdit(group);
    InfoEdit->setObjectName(QStringLiteral("InfoEdit"));
    InfoEdit->setAcceptRichText(false);
    InfoEdit->setReadOnly(true);
    InfoEdit->setFont(Courier());
    InfoEdit->setLineWrapMode(QTextEdit::NoWrap);
    InfoEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    groupLayout->addWidget(InfoEdit);
    layout->addWidget(group, 1);
    auto* buttons = new QHBoxLayout;
    PrintButton = new QPushButton(QStringLiteral("Print"), this);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(PrintButton);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);
    connect(PrintButton, &QPushButton::clicked, this, [this] { PrintButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    if (owner) {
        // Centred on the main window.
        const QWidget* main = owner->window();
        // Must follow resize, since rect() supplies half the dialog's size: 533 by 379 gives a
        // centre of (266, 189). The top-level window is used because a child's geometry is
        // relative to its parent.
        move(main->geometry().center() - rect().center());
    }
    FormShow();
}

void TTeleInfoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    InfoEdit->viewport()->update();
}

QString TTeleInfoForm::JobTitle() const
{
    // Any kind other than Can gets the serial title.
    return kind_ == Can ? QStringLiteral("CAN Telemetry Setup Information")
                        : QStringLiteral("Serial Telemetry Setup Information");
}

void TTeleInfoForm::FormShow()
{
    QStringList text;
    for (const std::string& line : lines_)
        text << ui::ToQString(line);
    InfoEdit->setPlainText(text.join(u'\n'));
    InfoEdit->viewport()->update();
}

bool TTeleInfoForm::PrintLines(QPainter& painter, QSize pageSize,
                               const std::vector<std::string>& lines,
                               const std::function<bool()>& newPage)
{
    const QFont courier = Courier();
    QFont heading(QStringLiteral("Times New Roman"));
    heading.setStyleHint(QFont::Serif);
    heading.setPointSize(12);
    heading.setBold(true);
    heading.setUnderline(true);
    // Measured against the painter's device, since a printer's resolution differs from the
    // screen's.
    const QFontMetrics metrics(courier, painter.device());
    const int h = metrics.height();
    const int w = metrics.horizontalAdvance(QLatin1Char('X'));
    const int step = 3 * h / 2;
    // Two steps are kept back for the heading. With h = 20 and a height of 1000, step is 30 and
    // (1000 - 60) / 30 gives 31 lines; the last starts at 70 + 30 * 30 = 970. The minimum of 1
    // keeps the equality test in the loop working on a very short page.
    const int perPage = std::max(1, (pageSize.height() - 2 * step) / step);
    int y = 0;
    int onPage = 0;
    auto startPage = [&](bool first) {
        // The job's first page is already open, so only later ones call newPage.
        if (!first && !newPage())
            return false;
        painter.setFont(heading);
        const QFontMetrics headingMetrics(heading, painter.device());
        const QString title = QStringLiteral("Telemetry Details");
        painter.drawText((pageSize.width() - headingMetrics.horizontalAdvance(title)) / 2,
                         h + headingMetrics.ascent(), title);
        painter.setFont(courier);
        y = step + 2 * h;
        onPage = 0;
        return true;
    };
    if (!startPage(true))
        return false;
    for (const std::string& line : lines) {
        // Tested before drawing, so a list that exactly fills a page leaves no blank one after it.
        // An empty list still prints the heading.
        if (onPage == perPage && !startPage(false))
            return false;
        painter.drawText(5 * w, y + metrics.ascent(), ui::ToQString(line));
        y += step;
        ++onPage;
    }
    return true;
}

void TTeleInfoForm::PrintButtonClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui::PrintJob job(JobTitle());
    bool printed = false;
    if (job.Begun()) {
        const QSize page = ui::PagePixels(job.Printer()).size();
        // End runs only when every page was drawn, and both must succeed to count as printed.
        printed =
            PrintLines(job.Painter(), page, lines_, [&job] { return job.NewPage(); }) && job.End();
    }
    // Restored before the message box, which would otherwise show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!printed)
        os::ShowMessage(ui::FromQString(job.Error().isEmpty() ? QStringLiteral("Printing failed")
                                                              : job.Error()),
                        model::MessageCaption(), os::MsgIcon::Error);
}

} // namespace qyr::setup
