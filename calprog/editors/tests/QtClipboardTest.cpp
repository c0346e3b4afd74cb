/*
 * Checks that the clipboard grid trades tab-separated text with the system clipboard, and that its
 * holder fills and clears the owner's slot. Grid rows count from the bottom, so the text's last
 * line is row 0.
 */
#include "calprog/editors/EditorDialogs.h"
#include "calprog/editors/QtClipboardText.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/ProgramServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace qyr::editors;

TEST(ZelkClipbrd, ExchangesPlainTextWithTheSystemClipboard)
{
    ZelkClipbrd grid(MakeQtClipboardText());
    QClipboard* clipboard = QGuiApplication::clipboard();

    const double values[] = {1, 2, 3, 4.5};
    grid.SetData(values, 2, 2);
    ASSERT_TRUE(grid.CopyToClipboard());
    // The second row, 3 and 4.5, is written first.
    EXPECT_EQ(clipboard->text().toStdString(), "3\t4.5\r\n1\t2");

    clipboard->setText("10\t20\n30\t40\n"); // as a Linux spreadsheet copies
    ASSERT_TRUE(grid.ReadClipboard());
    EXPECT_EQ(grid.SourceColumns(), 2u);
    // Column 0 of the bottom line is 30; the closing line break adds no empty row, which would
    // otherwise be row 0.
    EXPECT_EQ(grid.GetSource(0, 0), 30);
    EXPECT_EQ(grid.GetSource(1, 1), 20);

    // Something that is not text: no grid.
    auto* image = new QMimeData;
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    image->setData("image/png", QByteArray("\x89PNG", 4));
    clipboard->setMimeData(image);
    EXPECT_FALSE(grid.ReadClipboard());
    EXPECT_FALSE(grid.HasSource());
}

TEST(ZelkClipbrd, TheGlobalGridLivesWithItsHolder)
{
    // The slot its owner hands it (the program services' in the program).
    qyr::editors::ZelkClipbrd* slot = nullptr;
    {
        GlobalClipboardHolder holder(slot);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, holder.Clipboard());
        const double value = 2.5;
        slot->SetData(&value, 1, 1);
        ASSERT_TRUE(slot->CopyToClipboard());
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "2.5");
    }
    // The holder must reset the slot, or it would point at a destroyed grid.
    EXPECT_EQ(slot, nullptr);
}
