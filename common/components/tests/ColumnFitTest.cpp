#include "common/components/ColumnFit.h"
#include "common/components/DrawGrid.h"

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::components;

namespace {

int Advance(const QWidget& widget, const QString& text)
{
    return QFontMetrics(widget.font()).horizontalAdvance(text);
}

} // namespace

// A column takes its widest text, head or cell, with the margins; a narrower one keeps its least.
TEST(ColumnFit, GridColumnsTakeTheirWidestTextAndKeepTheirLeast)
{
    TDrawGrid grid;
    grid.SetColCount(3);
    grid.SetRowCount(3);
    const QStringList texts[3] = {
        {"Channel", "Manifold Pressure", "Gear"}, {"Min", "1", "2"}, {"", "", ""}};
    const std::vector<int> least = {70, 70};
    FitGridColumns(
        grid, [&](int column, int row) { return texts[column][row]; }, 6, least);
    EXPECT_EQ(grid.ColWidth(0), Advance(*grid.viewport(), "Manifold Pressure") + 6);
    EXPECT_GT(grid.ColWidth(0), 70);
    EXPECT_EQ(grid.ColWidth(1), 70);
    EXPECT_EQ(grid.ColWidth(2), 6); // no least past the list's end
    EXPECT_EQ(GridColumnsWidth(grid), grid.ColWidth(0) + 70 + 6 + 3 * grid.GridLineWidth());
}

// A list box as wide as its longest entry needs shows every entry whole beside its scroll bar;
// short entries keep the least width.
TEST(ColumnFit, ListBoxShowsItsLongestEntryWhole)
{
    const struct
    {
        QStringList entries;
        int least;
        bool grows;
    } cases[] = {
        {{"Options", "Warmup Enrichment table", "Fuel map", "Checksums"}, 143, true},
        {{"Options", "Fuel map"}, 143, false},
        {{}, 60, false},
    };
    for (const auto& c : cases) {
        QListWidget list;
        list.addItems(c.entries);
        const int width = ListFitWidth(list, c.least);
        EXPECT_EQ(width > c.least, c.grows) << c.entries.join(',').toStdString();
        list.setFixedSize(width, 200);
        list.show();
        const int room = list.viewport()->width() -
                         list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
        for (const QString& entry : c.entries)
            EXPECT_LE(Advance(list, entry), room) << entry.toStdString();
    }
}

// A combo box of that width shows each text whole in its edit field, beside its arrow.
TEST(ColumnFit, ComboBoxShowsEachChoiceWhole)
{
    const QStringList choices[] = {{"Engine Speed", "Manifold Pressure", "Boost"},
                                   {"NONE", "AND", "OR"}};
    for (const QStringList& texts : choices) {
        QComboBox combo;
        combo.addItems(texts);
        combo.setFixedWidth(ComboFitWidth(combo, texts));
        combo.show();
        QStyleOptionComboBox option;
        option.initFrom(&combo);
        const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, &combo);
        for (const QString& text : texts)
            EXPECT_LE(Advance(combo, text), field.width()) << text.toStdString();
    }
}

// The largest size at which the texts fit, never above the font's own nor below the smallest.
TEST(ColumnFit, FontShrinksToTheLargestSizeThatFits)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(20);
    const QStringList texts = {"Time: 0:00.000", "Lap 12: 1:23.45"};
    const auto widest = [&](int pixels) {
        QFont at = font;
        at.setPixelSize(pixels);
        return TextFitWidth(QFontMetrics(at), texts, 0);
    };
    for (int width : {1000, widest(20), widest(20) - 1, 120, 90, 60, 3}) {
        const int pixels = FitFontPixels(font, texts, width, 6);
        EXPECT_LE(pixels, 20) << width;
        EXPECT_GE(pixels, 6) << width;
        if (pixels > 6) {
            EXPECT_LE(widest(pixels), width) << width;
        }
        if (pixels < 20) {
            EXPECT_GT(widest(pixels + 1), width) << width;
        }
    }
}

// A text that cannot fit shrinks only to a size that can be read, then is cut with an ellipsis
// that says so; a text that fits at a readable size is whole and not marked.
TEST(ColumnFit, TextShrinksToAReadableSizeThenIsCutVisibly)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    const QString name = QStringLiteral("Manifold Pressure");
    const auto advance = [&](int pixels, const QString& text) {
        QFont at = font;
        at.setPixelSize(pixels);
        return QFontMetrics(at).horizontalAdvance(text);
    };
    for (int width : {400, advance(14, name), advance(11, name), advance(9, name),
                      advance(9, name) - 1, 40, 12}) {
        const FittedText fitted = FitTextReadable(font, name, width, 9);
        EXPECT_GE(fitted.Pixels, 9) << width;
        EXPECT_LE(fitted.Pixels, 14) << width;
        EXPECT_LE(advance(fitted.Pixels, fitted.Shown), width) << width;
        EXPECT_EQ(fitted.Elided, width < advance(9, name)) << width;
        if (fitted.Elided)
            EXPECT_TRUE(fitted.Shown.isEmpty() || fitted.Shown.endsWith(QChar(0x2026)))
                << width << " " << fitted.Shown.toStdString();
        else
            EXPECT_EQ(fitted.Shown, name) << width;
    }
}
