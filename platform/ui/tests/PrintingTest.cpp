#include "platform/ui/Printing.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qyr::ui;

namespace {

// Qt writes one "/Type /Page" dictionary per page beside the "/Type /Pages" tree.
int PdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF"))
        return -1;
    int pages = 0;
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0;
         at = bytes.indexOf("/Type /Page", at + 1)) {
        if (bytes.mid(at, 12) != "/Type /Pages")
            ++pages;
    }
    return pages;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QYR_PRINT_PDF naming a file in a folder of the test's own, and the temporary files going
// to a folder of their own, so what a job leaves behind can be seen.
class PrintJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkdir("tmp"));
        temp = folder.filePath("tmp");
        if (const char* old = std::getenv("TMPDIR"))
            oldTemp = old;
        setenv("TMPDIR", temp.toLocal8Bit().constData(), 1);
        pdf = folder.filePath("out.pdf");
        setenv("QYR_PRINT_PDF", pdf.toLocal8Bit().constData(), 1);
        ForgetPrinterSetup();
    }
    void TearDown() override
    {
        ForgetPrinterSetup();
        unsetenv("QYR_PRINT_PDF");
        if (oldTemp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTemp.c_str(), 1);
    }
    QStringList Temporaries() const
    {
        return QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void PrintPages(qyr::ui::PrintJob& job, int pages)
    {
        for (int page = 0; page < pages; ++page) {
            if (page > 0) {
                ASSERT_TRUE(job.NewPage());
            }
            job.Painter().drawText(100, 100, QStringLiteral("Page %1").arg(page + 1));
        }
    }

    QTemporaryDir folder;
    QString temp;
    QString pdf;
    std::string oldTemp;
};

TEST_F(PrintJob, GoesToThePdfFileTheEnvironmentNamesOnlyWhenItEnds)
{
    const PrinterChoice choice = CurrentPrinter();
    EXPECT_TRUE(choice.Selected());
    EXPECT_EQ(choice.pdfFile, pdf);
    EXPECT_EQ(choice.ShownName(), pdf);

    qyr::os::MessageRecorder boxes;
    {
        qyr::ui::PrintJob job(QStringLiteral("Qyr Pro Print Session"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        EXPECT_EQ(job.Printer().docName(), "Qyr Pro Print Session");
        PrintPages(job, 3);
        EXPECT_FALSE(QFile::exists(pdf)) << "nothing reaches the target before the job ends";
        EXPECT_TRUE(boxes.Boxes().empty());
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    EXPECT_EQ(PdfPages(pdf), 3);
    // Only a box says that the pages went to a file, and which.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The pages were printed to the file " + pdf.toStdString());
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
    EXPECT_TRUE(Temporaries().isEmpty()) << Temporaries().join(' ').toStdString();
}

// A job turned to landscape is landscape from its first page on, in the file as on the painter.
TEST_F(PrintJob, APageTurnedForTheJobIsTurnedOnPaper)
{
    {
        qyr::ui::PrintJob job(QStringLiteral("Wide"), QPageLayout::Landscape);
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        EXPECT_GT(job.Painter().device()->width(), job.Painter().device()->height());
        PrintPages(job, 1);
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    const QByteArray bytes = Contents(pdf);
    // A4 turned: the media box is wider than high.
    EXPECT_NE(bytes.indexOf("/MediaBox [0 0 842.000000 595.000000]"), -1);
}

// Windows that print ask the print support for the page, its resolution and new pages: the
// answers are the printer's own, and a page started that way is a page of the job.
TEST_F(PrintJob, ThePrinterQuestionsAnswerAsThePrinterDoes)
{
    {
        qyr::ui::PrintJob job(QStringLiteral("Pages"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        QPrinter& printer = job.Printer();
        EXPECT_EQ(PagePixels(printer), printer.pageRect(QPrinter::DevicePixel).toRect());
        EXPECT_FALSE(PagePixels(printer).isEmpty());
        EXPECT_EQ(PrinterResolution(printer), printer.resolution());
        job.Painter().drawText(100, 100, QStringLiteral("Page 1"));
        ASSERT_TRUE(NewPage(printer));
        job.Painter().drawText(100, 100, QStringLiteral("Page 2"));
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    EXPECT_EQ(PdfPages(pdf), 2);
}

TEST_F(PrintJob, PicturesGoToThePageExactly)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x + y) % 2 ? 0xFF0000 : 0x00FF00);
    }
    {
        qyr::ui::PrintJob job(QStringLiteral("Pictures"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        job.Painter().drawImage(QRect(100, 100, 160, 160), picture);
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    const QByteArray bytes = Contents(pdf);
    EXPECT_TRUE(bytes.contains("/Subtype /Image"));
    EXPECT_FALSE(bytes.contains("/DCTDecode")) << "a lossy copy of the picture";
}

TEST_F(PrintJob, AJobNotEndedOrNotWrittenLeavesTheOldFile)
{
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old print");
    }
    {
        qyr::ui::PrintJob job(QStringLiteral("Dropped"));
        ASSERT_TRUE(job.Begun());
        PrintPages(job, 2);
    }
    EXPECT_EQ(Contents(pdf), "old print");
    EXPECT_TRUE(Temporaries().isEmpty());

    // A target that cannot be written (its folder is a file): the job says so.
    const QString blocked = folder.filePath("out.pdf/print.pdf");
    setenv("QYR_PRINT_PDF", blocked.toLocal8Bit().constData(), 1);
    qyr::ui::PrintJob job(QStringLiteral("Refused"));
    ASSERT_TRUE(job.Begun());
    PrintPages(job, 1);
    EXPECT_FALSE(job.End());
    EXPECT_TRUE(job.Error().contains(blocked)) << job.Error().toStdString();
    EXPECT_EQ(Contents(pdf), "old print");
    EXPECT_TRUE(Temporaries().isEmpty());
}

TEST_F(PrintJob, TheSetUpDialogsChoiceWinsUntilForgotten)
{
    const QString chosen = folder.filePath("chosen.pdf");
    ModalHook previous = SetModalHook([&chosen](QDialog& dialog) {
        auto* setup = qobject_cast<QPrintDialog*>(&dialog);
        if (!setup)
            return int(mrCancel);
        // What the dialog leaves when the user picks another file.
        EXPECT_EQ(setup->printer()->outputFileName(),
                  QString::fromLocal8Bit(std::getenv("QYR_PRINT_PDF")));
        setup->printer()->setOutputFileName(chosen);
        return int(mrOk);
    });
    EXPECT_TRUE(RunPrinterSetup(nullptr));
    SetModalHook(std::move(previous));
    EXPECT_EQ(CurrentPrinter().ShownName(), chosen);
    {
        qyr::ui::PrintJob job(QStringLiteral("Chosen"));
        ASSERT_TRUE(job.Begun());
        PrintPages(job, 1);
        ASSERT_TRUE(job.End());
    }
    EXPECT_EQ(PdfPages(chosen), 1);
    EXPECT_FALSE(QFile::exists(pdf));

    // A cancelled set-up changes nothing.
    previous = SetModalHook([](QDialog&) { return int(mrCancel); });
    EXPECT_FALSE(RunPrinterSetup(nullptr));
    SetModalHook(std::move(previous));
    EXPECT_EQ(CurrentPrinter().ShownName(), chosen);

    ForgetPrinterSetup();
    EXPECT_EQ(CurrentPrinter().ShownName(), pdf);
}

TEST_F(PrintJob, WithoutPrinterOrFileNoJobBegins)
{
    unsetenv("QYR_PRINT_PDF");
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    EXPECT_FALSE(CurrentPrinter().Selected());
    qyr::ui::PrintJob job(QStringLiteral("Nowhere"));
    EXPECT_FALSE(job.Begun());
    EXPECT_EQ(job.Error(), "No printer selected");
    EXPECT_FALSE(job.NewPage());
    EXPECT_FALSE(job.End());
}

} // namespace
