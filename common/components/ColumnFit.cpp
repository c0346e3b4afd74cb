#include "common/components/ColumnFit.h"

#include "common/components/DrawGrid.h"

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace qyr::components {

int TextFitWidth(const QFontMetrics& metrics, const QStringList& texts, int margins)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest + margins;
}

void FitGridColumns(TDrawGrid& grid, const std::function<QString(int column, int row)>& text,
                    int margins, std::span<const int> least)
{
    // The cells are painted on the viewport: its font is the one they are drawn in.
    const QFontMetrics metrics(grid.viewport()->font());
    for (int column = 0; column < grid.ColCount(); ++column) {
        QStringList texts;
        for (int row = 0; row < grid.RowCount(); ++row)
            texts << text(column, row);
        const int floor = column < int(least.size()) ? least[size_t(column)] : 0;
        grid.SetColWidth(column, std::max(floor, TextFitWidth(metrics, texts, margins)));
    }
}

int GridColumnsWidth(const TDrawGrid& grid)
{
    int width = 0;
    for (int column = 0; column < grid.ColCount(); ++column)
        width += grid.ColWidth(column) + grid.GridLineWidth();
    return width;
}

int ListFitWidth(const QListWidget& list, int least)
{
    // The item delegate's own size hint: the text with the margins it draws around it.
    const int items = list.count() > 0 ? list.sizeHintForColumn(0) : 0;
    const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    return std::max(least, items + 2 * list.frameWidth() + 2 * list.spacing() + scrollBar);
}

int FitFontPixels(QFont font, const QStringList& texts, int width, int smallest)
{
    const auto widest = [&] { return TextFitWidth(QFontMetrics(font), texts, 0); };
    const int own = font.pixelSize();
    const int full = widest();
    if (own <= smallest || full <= width)
        return own;
    // A text grows about in step with its size: start from that guess rather than step down
    // from the top, as each size asks the font system for an engine of its own.
    int pixels = std::clamp(own * width / std::max(full, 1), smallest, own - 1);
    font.setPixelSize(pixels);
    while (pixels > smallest && widest() > width)
        font.setPixelSize(--pixels);
    // The guess may fall short of the largest size that fits.
    while (pixels + 1 < own) {
        font.setPixelSize(pixels + 1);
        if (widest() > width)
            break;
        ++pixels;
    }
    return pixels;
}

FittedText FitTextReadable(QFont font, const QString& text, int width, int readable)
{
    FittedText fitted;
    fitted.Pixels = FitFontPixels(font, {text}, width, readable);
    font.setPixelSize(fitted.Pixels);
    const QFontMetrics metrics(font);
    fitted.Shown = text;
    if (metrics.horizontalAdvance(text) > width) {
        fitted.Shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, width));
        fitted.Elided = true;
    }
    return fitted;
}

int ComboFitWidth(const QComboBox& combo, const QStringList& texts)
{
    // As the combo box measures its own size hint: the text's room grown by the style's frame,
    // margins and arrow.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QSize text(TextFitWidth(combo.fontMetrics(), texts, 0), combo.fontMetrics().height());
    return combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &combo).width();
}

} // namespace qyr::components
