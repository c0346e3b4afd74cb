#pragma once

// Columns, list boxes and combo boxes sized to what they hold: the widest of their texts in
// the font they are drawn in, plus the room the drawing keeps beside a text.
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

class QComboBox;
class QFont;
class QFontMetrics;
class QListWidget;

namespace qyr::components {

class TDrawGrid;

// The width that shows every text whole: the widest advance plus margins.
int TextFitWidth(const QFontMetrics& metrics, const QStringList& texts, int margins);

// Each column of the grid as wide as the widest of its rows' texts (the head too) in the font
// the grid draws with, margins added; never narrower than least[column] (0 past its end).
void FitGridColumns(TDrawGrid& grid, const std::function<QString(int column, int row)>& text,
                    int margins, std::span<const int> least);

// The columns side by side with a grid line after each.
int GridColumnsWidth(const TDrawGrid& grid);

// A list box's width that shows its widest item whole beside its frame and a vertical scroll
// bar; never below least.
int ListFitWidth(const QListWidget& list, int least);

// The largest pixel size, from the font's own down to smallest, at which every text is at most
// width wide: a field that cannot grow shows its text smaller rather than cut.
int FitFontPixels(QFont font, const QStringList& texts, int width, int smallest);

// A text in a field that cannot grow: at the largest pixel size, from the font's own down to
// readable, at which it fits; where it does not fit even at readable, it is shown at readable and
// cut at its end with an ellipsis (Elided), so the reader sees it is cut and can widen the field
// or read it whole elsewhere, rather than a font too small to read.
struct FittedText
{
    int Pixels = 0;
    QString Shown;
    bool Elided = false;
};
FittedText FitTextReadable(QFont font, const QString& text, int width, int readable);

// The width at which the combo box shows each of the texts whole beside its arrow.
int ComboFitWidth(const QComboBox& combo, const QStringList& texts);

} // namespace qyr::components
