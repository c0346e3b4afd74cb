// The page header and centred titles drawn on a recording page, into a picture and into a PDF,
// and the two print windows.
#include "logprog/graphs/PrinterProcs.h"
#include "logprog/graphs/PAbort.h"
#include "logprog/shell/PSetupU.h"

#include "calprog/editors/tests/TextPage.h"
#include "common/components/tests/Screenshot.h"

#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qyr::graphs;
using namespace qyr::logshell;
using testsupport::TextPage;

namespace {

// The same fixed day goes into HeaderDateText for the expected text and into PrintPageHeader for
// the drawn one, so the result does not depend on when the test runs.
const QDate Day(2026, 3, 14);

struct Metrics
{
    int ascent, height;
    // Holds its own copy of the QFontMetrics, so widths can still be asked after the painter and
    // font behind it are gone.
    std::function<int(const QString&)> width;
};

// The header font's measures on a device: bold for the header line, normal for the result.
Metrics HeaderMetrics(QPaintDevice& device, bool bold)
{
    // Qt allows one active painter per device, so this one has to end on return, before the caller
    // starts its own on the same page.
    QPainter painter(&device);
    QFont font = painter.font();
    font.setPointSize(12);
    font.setBold(bold);
    // Measured against the device, because 12 points take more pixels on a high resolution printer
    // than on a screen image.
    QFontMetrics metrics(font, &device);
    return {metrics.ascent(), metrics.height(),
            [metrics](const QString& text) { return metrics.horizontalAdvance(text); }};
}

fs::path TestFolder()
{
    // The process id keeps test programs running side by side apart. Calls within one process
    // share the folder, so the tests that use it remove it at their end.
    fs::path folder = fs::temp_directory_path() / ("printerprocs-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

} // namespace

TEST(PrinterProcs, HeaderPlacesTextDateAndLogoByPosition)
{
    const int W = 2000;
    const QString date = HeaderDateText(Day);
    // Position 0 puts the line at the right and 2 at the left, both joining name and date with a
    // dash. Position 1 splits them: the name at the left, 10 pixels higher than the date at the
    // right.
    const struct
    {
        int position;
        bool date;
        std::vector<std::pair<QString, QPoint>> texts; // text and its top left; x -1: right-aligned
    } cases[] = {
        {0, true, {{"Team - " + date, QPoint(-1, 20)}}},
        {0, false, {{"Team", QPoint(-1, 20)}}},
        {1, true, {{"Team", QPoint(30, 10)}, {date, QPoint(-1, 20)}}},
        {2, true, {{"Team - " + date, QPoint(30, 20)}}},
        {2, false, {{"Team", QPoint(30, 20)}}},
    };
    for (const auto& c : cases) {
        TextPage page(W, 3000);
        const Metrics bold = HeaderMetrics(page, true);
        const Metrics normal = HeaderMetrics(page, false);
        int used = 0;
        {
            QPainter painter(&page);
            used = PrintPageHeader(painter, W, {c.position, "", c.date, "Team"}, Day);
        }
        ASSERT_EQ(page.texts.size(), c.texts.size()) << c.position;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const auto& [text, at] = c.texts[i];
            EXPECT_EQ(page.texts[i].text, text.toStdString()) << c.position;
            // Right-aligned text ends 30 pixels before the page edge: a text 300 wide on the 2000
            // page starts at 2000 - 300 - 30 = 1670.
            const int x = at.x() < 0 ? W - bold.width(text) - 30 : at.x();
            EXPECT_EQ(int(page.texts[i].at.x()), x) << c.position << " " << text.toStdString();
            // The recorded point lies on the baseline, so the bold ascent is added to the expected
            // top.
            EXPECT_EQ(int(page.texts[i].at.y()), at.y() + bold.ascent) << c.position;
        }
        // Without a logo the box is 20 down and a bold line high.
        EXPECT_EQ(used, 20 + bold.height + normal.height) << c.position;
    }
}

TEST(PrinterProcs, LogoKeepsItsProportionsAtTheBoxWidth)
{
    const fs::path folder = TestFolder();
    const std::string logo = (folder / "logo.png").string();
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo)));

    // Position 0: the box spans 30 to W/5 - 30, 400 pixels for W = 2300.
    const int W = 2300;
    QImage page(W, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    int used = 0;
    {
        QPainter painter(&page);
        used = PrintPageHeader(painter, W, {0, logo, false, ""}, Day);
    }
    const Metrics normal = HeaderMetrics(page, false);
    // The 200 by 100 logo grows to the box width of 400 and so to a height of 200. It starts 5
    // down, which gives 205 before the normal line is added.
    EXPECT_EQ(used, 205 + normal.height);
    EXPECT_EQ(page.pixelColor(30, 5), QColor(Qt::red));
    // The logo's last pixel: 30 + 400 - 1 across and 5 + 200 - 1 down. The white probes that
    // follow lie beyond its right, lower and upper edges.
    EXPECT_EQ(page.pixelColor(429, 204), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(430, 100), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(100, 206), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(100, 4), QColor(Qt::white));

    // The same header into a PDF: the result is measured on the printer.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((folder / "header.pdf").string()));
    {
        QPainter painter(&printer);
        const int width = painter.device()->width();
        const int box = width / 5 - 60;
        const int result = PrintPageHeader(painter, width, {0, logo, true, "Team"}, Day);
        QFont font = painter.font();
        font.setPointSize(12);
        font.setBold(false);
        // The product comes before the division, because 100 / 200 alone is 0 in integers. A box
        // of 401 gives 40100 / 200 = 200.
        EXPECT_EQ(result, 5 + 100 * box / 200 + QFontMetrics(font, &printer).height());
    }
    // The painter ended with the block above, which finishes the PDF, so the size can be read now.
    EXPECT_GT(fs::file_size(folder / "header.pdf"), 0u);
    fs::remove_all(folder);
}

TEST(PrinterProcs, UnreadableLogoIsLeftOutWithOneWarningAndAMissingOneSilently)
{
    const fs::path folder = TestFolder();
    const std::string logo = (folder / "logo.bmp").string();
    std::ofstream(logo) << "not a picture";
    qyr::os::MessageRecorder boxes;
    QImage page(1000, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    const Metrics bold = HeaderMetrics(page, true);
    const Metrics normal = HeaderMetrics(page, false);
    {
        QPainter painter(&page);
        EXPECT_EQ(PrintPageHeader(painter, 1000, {2, logo, false, ""}, Day),
                  20 + bold.height + normal.height);
        EXPECT_EQ(
            PrintPageHeader(painter, 1000, {2, (folder / "gone.bmp").string(), false, ""}, Day),
            20 + bold.height + normal.height);
    }
    // Two headers were drawn but one box is expected: the file with unusable content warns, the
    // absent one does not.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(logo), std::string::npos) << boxes.Texts()[0];
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    fs::remove_all(folder);
}

TEST(PrinterProcs, CentredTitleCutsAndCentres)
{
    const struct
    {
        QString text;
        // What is left of the text: it stops before the line break or the accented letter, and an
        // empty text becomes a dash between blanks.
        std::string shown;
    } cases[] = {
        {"", " - "},
        {"ab\ncd", "ab"},
        {"Lap Times", "Lap Times"},
        {QString::fromUtf8("Caf\u00e9 Run"), "Caf"},
    };
    for (const auto& c : cases) {
        TextPage page(1000, 1000);
        // Measures in the painter's own default font, as no size or weight is set for titles here.
        // The lambda ends its painter before the drawing one starts.
        const Metrics normal = [&] {
            QPainter painter(&page);
            QFontMetrics metrics(painter.font(), &page);
            return Metrics{metrics.ascent(), metrics.height(),
                           [metrics](const QString& t) { return metrics.horizontalAdvance(t); }};
        }();
        {
            QPainter painter(&page);
            PrintCentredTitle(painter, 101, 600, c.text, 40);
        }
        ASSERT_EQ(page.texts.size(), 1u) << c.shown;
        EXPECT_EQ(page.texts[0].text, c.shown);
        const int width = normal.width(QString::fromStdString(c.shown));
        // Both halves round down on their own. (600 - 101) / 2 is 249, so the middle is 350, and a
        // text 75 wide starts at 350 - 37 = 313.
        EXPECT_EQ(int(page.texts[0].at.x()), 101 + (600 - 101) / 2 - width / 2) << c.shown;
        EXPECT_EQ(int(page.texts[0].at.y()), 40 + normal.ascent);
    }
}

TEST(TPAbortForm, CancelDropsTheJobAndWritesNothing)
{
    const fs::path folder = TestFolder();
    const std::string pdf = (folder / "aborted.pdf").string();
    ::setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
    std::unique_ptr<qyr::ui::PrintJob> job = std::make_unique<qyr::ui::PrintJob>("Graph");
    ASSERT_TRUE(job->Begun());
    job->Painter().drawText(100, 100, "page 1");
    // A unique_ptr cannot be copied, so the form works on the test's own pointer. That is how
    // Cancel can leave job null, and why job is declared before the form.
    TPAbortForm abort(job);
    EXPECT_EQ(abort.windowTitle(), "Preparing Print Job");
    EXPECT_EQ(abort.CancelBtn->text(), "Cancel");
    abort.show();
    WriteScreenshot(abort, "TPAbortForm");
    abort.CancelBtn->click();
    EXPECT_TRUE(abort.Cancelled());
    EXPECT_EQ(job, nullptr);
    EXPECT_FALSE(abort.isVisible());
    EXPECT_FALSE(fs::exists(pdf));
    ::unsetenv("QYR_PRINT_PDF");
    fs::remove_all(folder);
}

TEST(TPSetup, AllPartsTickedAndSetupRunsThePrinterDialog)
{
    TPSetup setup;
    EXPECT_EQ(setup.windowTitle(), "Print Setup File Info");
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {setup.PrintInputs, "Inputs"},      {setup.PrintScalars, "Scalars"},
        {setup.PrintFT, "Function Tables"}, {setup.PrintOutputs, "Outputs"},
        {setup.PrintLights, "Lights"},      {setup.PrintNotes, "Notes"},
    };
    for (const auto& [box, caption] : boxes) {
        EXPECT_TRUE(box->isChecked()) << caption;
        EXPECT_EQ(box->text(), caption);
    }
    QStringList ran;
    // Answers in place of a user, so the modal dialog does not wait, and notes its title.
    auto previous = qyr::ui::SetModalHook([&](QDialog& dialog) {
        ran << dialog.windowTitle();
        return int(qyr::ui::mrCancel);
    });
    setup.SetupBtn->click();
    // The hook refers to the local list, so the previous one is put back before the test ends.
    qyr::ui::SetModalHook(std::move(previous));
    EXPECT_EQ(ran, QStringList{"Print Setup"});
    setup.show();
    WriteScreenshot(setup, "TPSetup");
}
