#pragma once

// How the parameter window draws a value into a row's value cell: an image of the cell's size
// (Format_RGB32) that the window copies to the screen. Bar rows are drawn as the change from
// the stored value, Scope rows add one column per value, the others are drawn whole.
#include "calprog/setup/ParamRows.h"

#include <QColor>
#include <QFont>
#include <QImage>

namespace qyr::setup {

struct ParamCellStyle
{
    QColor paper = Qt::white;
    QColor text = Qt::black;
    QFont font;
};

inline const QColor OutOfRangeColour{255, 0, 0};

// A cell image of w x h filled with paper.
QImage NewParamCell(int w, int h, const ParamCellStyle& style);
// The new raw value in the row's display, drawn over what the cell shows of the stored value
// (row.value, which the caller then replaces).
void DrawNewValue(QImage& cell, const ParamRow& row, const ParamItem& item, int32_t raw,
                  const ParamCellStyle& style);
// The row's stored value drawn from nothing (after a resize or a change of display or
// limits). A Scope trace is left as it is.
void DrawWholeValue(QImage& cell, const ParamRow& row, const ParamItem& item,
                    const ParamCellStyle& style);

} // namespace qyr::setup
