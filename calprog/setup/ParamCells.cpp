/*
 * Draws a raw live value into a row's cell image as digits, a bar, digits over a bar or a
 * scrolling trace. DrawNewValue converts the value to display units, in which the limits are
 * compared, and picks the routine by the row's display. Bar and Scope build on the pixels already
 * there, so the same image has to come back each time, and row.value must still hold the previous
 * value during the call. DrawWholeValue reuses that path with a copy of the row.
 */
#include "calprog/setup/ParamCells.h"

#include "platform/ui/Text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace qyr::setup {

namespace {

QString ValueTextOf(const ParamItem& item, int32_t raw)
{
    return ui::ToQString(item.ValueText(raw));
}

void DrawValue(QImage& cell, const QString& text, bool red, const ParamCellStyle& style)
{
    cell.fill(style.paper);
    QPainter painter(&cell);
    painter.setFont(style.font);
    painter.setPen(red ? OutOfRangeColour : style.text);
    // Four pixels stay free at the right edge; the max keeps a narrower cell from giving a
    // negative width.
    painter.drawText(QRect(0, 0, std::max(cell.width() - 4, 0), cell.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Paints only the strip between the old and new bar ends. With limits 0 to 100 in a cell 200 wide,
// going from 30 to 50 fills x 60 to 99 with the text colour, and going back paints that strip with
// paper. A change of less than a pixel may paint nothing.
void DrawBarFrom(QImage& cell, float v, float o, bool oldKnown, const ParamRow& row,
                 const ParamCellStyle& style)
{
    const int w = cell.width();
    QPainter painter(&cell);
    if (OutOfRange(v, row.high, row.low)) {
        painter.fillRect(cell.rect(), OutOfRangeColour);
        return;
    }
    // An old value out of range left the whole cell red, so the cell is wiped and the bar grown
    // again from the low limit; painting the strip alone would leave red around it.
    if (!oldKnown || OutOfRange(o, row.high, row.low)) {
        painter.fillRect(cell.rect(), style.paper);
        o = row.low;
    }
    const int from = ValuePosition(o, row.high, row.low, w);
    const int to = ValuePosition(v, row.high, row.low, w);
    if (to > from)
        painter.fillRect(QRect(from, 0, to - from, cell.height()), style.text);
    else if (from > to)
        painter.fillRect(QRect(to, 0, from - to, cell.height()), style.paper);
}

// The Mix bar: a third of the way from Paper to Text, so Text digits read on it and beside it.
QColor MixBarColour(const ParamCellStyle& style)
{
    // A channel going from 255 to 0 gives 255 - 85 = 170.
    const auto third = [](int paper, int text) { return paper + (text - paper) / 3; };
    return QColor(third(style.paper.red(), style.text.red()),
                  third(style.paper.green(), style.text.green()),
                  third(style.paper.blue(), style.text.blue()));
}

void DrawMix(QImage& cell, const ParamRow& row, const ParamItem& item, int32_t raw,
             const ParamCellStyle& style)
{
    const int w = cell.width();
    const int h = cell.height();
    const float v = item.RawToDisplayValue(raw);
    cell.fill(style.paper);
    QPainter painter(&cell);
    if (OutOfRange(v, row.high, row.low))
        painter.fillRect(cell.rect(), OutOfRangeColour);
    else
        painter.fillRect(QRect(0, 0, ValuePosition(v, row.high, row.low, w), h),
                         MixBarColour(style));

    const QString text = ValueTextOf(item, raw);
    const QFontMetrics metrics(style.font);
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    int x = 0;
    switch (item.GetRadix()) {
    case 0: // decimals line up on their right edge
        // The right edge sits at mid-cell plus the width of four digits in the application's
        // default font, so a longer text starts further left.
        x = w / 2 + QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("8888")) - textWidth;
        break;
    case 1:
    case 2:
    case 3:
        x = (w - textWidth) / 2;
        break;
    default:
        // Any other radix leaves the bar without digits.
        return;
    }
    // Every digit in Text, whether over the bar, beside it or on the out-of-range red: a value
    // half in one colour and half in another does not read at a glance.
    painter.setFont(style.font);
    painter.setPen(style.text);
    painter.drawText(QRect(x, (h - textHeight) / 2, std::max(textWidth, 1), textHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void DrawScope(QImage& cell, float v, const ParamRow& row, const ParamCellStyle& style)
{
    const int w = cell.width();
    const int h = cell.height();
    // Column w - 2 and a first scan line must exist for the code below.
    if (w < 2 || h < 1)
        return;
    // One column left; the freed column takes the new point.
    for (int y = 0; y < h; ++y) {
        // Reading the line as QRgb relies on 32 bits per pixel, the Format_RGB32 that NewParamCell
        // creates.
        auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
        std::move(line + 1, line + w, line);
        line[w - 1] = style.paper.rgb();
    }
    if (OutOfRange(v, row.high, row.low)) {
        for (int y = 0; y < h; ++y)
            cell.setPixel(w - 1, y, OutOfRangeColour.rgb());
        return;
    }
    cell.setPixel(w - 2, TracePosition(v, row.high, row.low, h), style.text.rgb());
}

} // namespace

QImage NewParamCell(int w, int h, const ParamCellStyle& style)
{
    // At least 1 x 1, because a QImage without an area is null and cannot be painted on.
    QImage cell(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    cell.fill(style.paper);
    return cell;
}

void DrawNewValue(QImage& cell, const ParamRow& row, const ParamItem& item, int32_t raw,
                  const ParamCellStyle& style)
{
    const float v = item.RawToDisplayValue(raw);
    switch (row.display) {
    case ParamDisplay::Value:
        DrawValue(cell, ValueTextOf(item, raw), OutOfRange(v, row.high, row.low), style);
        return;
    case ParamDisplay::Bar: {
        const bool known = row.value != NoLiveValue;
        DrawBarFrom(cell, v, known ? item.RawToDisplayValue(row.value) : row.low, known, row,
                    style);
        return;
    }
    case ParamDisplay::Mix:
        DrawMix(cell, row, item, raw, style);
        return;
    case ParamDisplay::Scope:
        DrawScope(cell, v, row, style);
        return;
    default:
        cell.fill(style.paper);
        return;
    }
}

void DrawWholeValue(QImage& cell, const ParamRow& row, const ParamItem& item,
                    const ParamCellStyle& style)
{
    // The trace's history exists only in the image; the row keeps a single value, so a wiped trace
    // could not be rebuilt.
    if (row.display == ParamDisplay::Scope)
        return;
    cell.fill(style.paper);
    if (row.value == NoLiveValue)
        return;
    // With the stored value left in, a bar would be compared with itself and nothing painted on
    // the blank cell.
    ParamRow fresh = row;
    fresh.value = NoLiveValue;
    DrawNewValue(cell, fresh, item, row.value, style);
}

} // namespace qyr::setup
