// The telemetry details window and its print-out, and the telemetry window's "Save", "Load"
// and "Show Info" over a definition built in code.
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/tests/TelemetryFixture.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/setup/TTeleInfoForm.h"
#include "calprog/setup/TTelemetryForm.h"
#include "calprog/setup/TelemetryFiles.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Printing.h"
#include "testsupport/TestFolder.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using Info = qyr::setup::TTeleInfoForm;
using telemetry::Definition;

namespace {

// Gives a test its own folder, named by the process id so that two runs at once do not meet, and a
// recorder for message boxes. The settings store lies in that folder, so the variable naming it is
// cleared before the folder is removed.
struct TeleInfoFixture : ::testing::Test
{
    TeleInfoFixture()
    {
        folder = fs::path(::testing::TempDir()) / ("teleinfo_" + std::to_string(getpid()));
        fs::create_directories(folder);
        // A settings store of the test's own (the identifier display form).
        setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
    }
    ~TeleInfoFixture() override
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    static std::vector<std::string> Numbered(int count)
    {
        std::vector<std::string> lines;
        for (int i = 1; i <= count; ++i)
            lines.push_back("line " + std::to_string(i));
        return lines;
    }
    // Returns the listing font and, through step, the height of one line: one and a half font
    // heights in whole pixels, so a height of 14 gives 3 * 14 / 2 = 21. The page counts worked out
    // below hold only while PrintLines measures its lines the same way.
    static QFont Courier(QPaintDevice* device, int& step)
    {
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        font.setPointSize(9);
        step = 3 * QFontMetrics(font, device).height() / 2;
        return font;
    }

    fs::path folder;
    qyr::os::MessageRecorder boxes;
};

struct TTeleInfoForm : TeleInfoFixture
{
};

// True as soon as one pixel is darker than mid grey, so faint smoothing at letter edges is no ink.
// QRect's bottom and right still belong to the band, hence <= in both loops.
bool Inked(const QImage& page, QRect band)
{
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                return true;
    return false;
}

TEST_F(TTeleInfoForm, EveryPageCarriesTheHeadingAndTheFirstHoldsLines)
{
    const QSize size(500, 400);
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    int step = 0;
    Courier(&page, step);
    // Two steps of the height are not for lines. With a step of 21, (400 - 42) / 21 = 17 lines
    // fit, so 2 * 17 + 1 = 35 lines run one line onto a third page.
    const int perPage = (size.height() - 2 * step) / step;
    std::vector<QImage> pages;
    QPainter painter(&page);
    ASSERT_TRUE(Info::PrintLines(painter, size, Numbered(2 * perPage + 1), [&] {
        // Runs between pages: copy() takes the pixels before the image is wiped for the next page.
        // The last page gets no such call and is added after painter.end().
        pages.push_back(page.copy());
        page.fill(Qt::white);
        return true;
    }));
    painter.end();
    pages.push_back(page);
    ASSERT_EQ(pages.size(), 3u);
    // Undoes the 3 / 2 in step to get the font height back: 21 * 2 / 3 = 14.
    const int h = step * 2 / 3;
    for (const QImage& p : pages) {
        // "Telemetry Details", centred, in the band just below y = h.
        EXPECT_TRUE(Inked(p, QRect(size.width() / 3, h, size.width() / 3, h)));
        EXPECT_FALSE(Inked(p, QRect(0, h, size.width() / 5, h)));
        // The first listing line at y = s + 2h.
        EXPECT_TRUE(Inked(p, QRect(0, step + 2 * h, size.width(), h)));
    }
}

TEST_F(TTeleInfoForm, PrintsThreePagesToPdfUnderItsJobTitle)
{
    const fs::path pdf = folder / "info.pdf";
    setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
    qyr::ui::ForgetPrinterSetup();
    // Used only to measure: step and page height must be in the pixels of a high-resolution PDF
    // page for perPage to fit what the button prints.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    int step = 0;
    Courier(&printer, step);
    const int height = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const int perPage = (height - 2 * step) / step;
    Info form(Numbered(2 * perPage + 2), nullptr, Info::Can);
    EXPECT_EQ(form.windowTitle(), "Telemetry Info");
    EXPECT_EQ(form.JobTitle(), "CAN Telemetry Setup Information");
    EXPECT_TRUE(form.InfoEdit->toPlainText().startsWith("line 1\nline 2\n"));
    form.PrintButton->click();
    unsetenv("QYR_PRINT_PDF");
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  qyr::ui::PrintedToFileText(QString::fromStdString(pdf.string())).toStdString()});
    QFile file(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    int pages = 0;
    // Counts page objects. The search text also begins "/Type /Pages", the page tree node, so
    // twelve characters are compared at each hit and a tree node adds 0.
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0;
         at = bytes.indexOf("/Type /Page", at + 1))
        pages += bytes.mid(at, 12) != "/Type /Pages";
    EXPECT_EQ(pages, 3);
    form.resize(533, 379);
    form.show();
    WriteScreenshot(form, "TTeleInfoForm");
}

// The telemetry window's file buttons act on the page shown; the file dialog is answered here.
struct TTelemetryFormFiles : TeleInfoFixture
{
    TTelemetryFormFiles()
    {
        // The hook reads answer when a dialog runs, so a test sets it before the click. It
        // captures this, so the destructor puts the former hook back while the fixture still
        // exists.
        previous = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                filters.push_back(dialog.Filter());
                return QString::fromStdString((folder / answer).string());
            });
    }
    ~TTelemetryFormFiles() override { qyr::ui::SetFileDialogHook(std::move(previous)); }

    Definition def;
    std::string answer;
    QStringList filters;
    qyr::ui::FileDialogHook previous;
};

TEST_F(TTelemetryFormFiles, SaveLoadAndShowInfoActOnThePageShown)
{
    const int word = def.Param("Boost", 0x40, true);
    const int byte = def.Param("Gear", 0x42);
    def.AddStream(1, 2, {word, byte, byte}, true);
    def.AddMessage(1, 1, 0x123, true, false, 30);
    def.Fill();
    // Points the first word of message 1 at Boost directly in the image; the same code must come
    // back after the CAN page's save and load.
    def.Image().WriteOption(*def.d->GetOption(OptionIndexByName(*def.d, "CTele1 M01W1", true)),
                            word, -1);
    qyr::setup::TTelemetryForm form(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.FormShow();

    answer = "stream.sts";
    form.SaveButton->click();
    ASSERT_TRUE(fs::exists(folder / answer));
    // Moves the count off the saved 2, so that finding 2 again after the load shows it came from
    // the file.
    form.SerCountSpin->setValue(3);
    form.LoadButton->click();
    EXPECT_EQ(form.SerCountSpin->value(), 2);
    EXPECT_EQ(form.Objects().serial[0]->count.value, 2);

    std::vector<std::string> shown;
    int kind = -1;
    // Answers the details window in both ViewButton clicks. The cast to a reference throws if
    // another kind of dialog opens, and shown and kind keep what the window held once it has
    // closed.
    ScriptedModal modal([&](QDialog& dialog) {
        auto& info = dynamic_cast<Info&>(dialog);
        shown = info.Lines();
        kind = info.GetKind();
        if (kind == Info::Serial) {
            info.show();
            WriteScreenshot(info, "TTeleInfoForm-serial");
        }
        return int(qyr::ui::mrOk);
    });
    form.ViewButton->click();
    EXPECT_EQ(kind, Info::Serial);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[1].substr(0, 10), "1    Boost");

    form.PageControl->setCurrentWidget(form.CANTabSheet);
    answer = "channel.cts";
    form.SaveButton->click();
    ASSERT_TRUE(fs::exists(folder / answer));
    form.ViewButton->click();
    EXPECT_EQ(kind, Info::Can);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], "CAN ID: 0x123 (standard)");
    // A rate typed since is cleared by the load, which the file does not hold.
    form.CANRateEdit->setText("45");
    form.LoadButton->click();
    EXPECT_EQ(form.CANRateEdit->text(), "0");
    EXPECT_EQ(form.Objects().can[0]->messages[0]->w[0].value, word);
    EXPECT_EQ(filters, QStringList({"Serial Telemetry Setup|*.sts", "Serial Telemetry Setup|*.sts",
                                    "CAN Telemetry Setup|*.cts", "CAN Telemetry Setup|*.cts"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
