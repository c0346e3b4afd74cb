// A full repaint of the map table view's value grid, MapGrid, for a 64 x 64 word map and a
// 128 x 64 byte map in a 1600 x 1200 window with "Fit to Window" on, rendered into a QImage on
// the offscreen platform (Qt's software rasteriser). In the same run the peer: a QTableView of
// the same size over a model that gives the same texts, font, text and background colours
// (read from a ready table, so the peer does less work per cell than the view, which asks the
// engine each time), with the same column widths and row heights, rendered the same way.
// Prints both times (best of the rounds) and the ratio. The aim: under one 60 Hz frame
// (16.7 ms) and a ratio of at most 1.0.
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using qyr::editors::CellLook;
using qyr::editors::TMapForm;
using qyr::editors::TMapInfo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 30;

class CellModel : public QAbstractTableModel
{
public:
    struct Cell
    {
        QString text;
        QColor background;
        QColor foreground;
    };
    CellModel(int cols, int rows, std::vector<Cell> cells, QFont font)
        : cols(cols), rows(rows), cells(std::move(cells)), font(std::move(font))
    {}
    int rowCount(const QModelIndex& = {}) const override { return rows; }
    int columnCount(const QModelIndex& = {}) const override { return cols; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Cell& c = cells[std::size_t(index.row() * cols + index.column())];
        switch (role) {
        case Qt::DisplayRole:
            return c.text;
        case Qt::BackgroundRole:
            return c.background;
        case Qt::ForegroundRole:
            return c.foreground;
        case Qt::FontRole:
            return font;
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
        }
    }

private:
    int cols;
    int rows;
    std::vector<Cell> cells;
    QFont font;
};

double Best(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const auto begin = Clock::now();
        widget.render(&image);
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return best;
}

void RunShape(const char* name, bool word, int xCount, int yCount)
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    cal.AddMap("Bench", word ? writes::Word(0, 0) : writes::Byte(0, 0), xCount, yCount);
    IniMap<Stdcom>& image = cal.Image();
    const Map<Stdcom>& map = *cal.d->GetMap(0);
    for (int x = 0; x < xCount; ++x)
        for (int y = 0; y < yCount; ++y)
            image.WriteMapCell(map, unsigned(x), unsigned(y), (x * 37 + y * 11) % 250, (x + y) % 7,
                               -1);

    auto* form = new TMapForm(0, nullptr, CurrentCalibration(), qyr::editors::EditorContext{});
    form->resize(1600, 1200);
    form->show();
    QApplication::processEvents();
    form->FormResize();
    const auto& layout = form->Layout();

    std::vector<CellModel::Cell> cells;
    for (int row = 0; row < yCount; ++row)
        for (int col = 0; col < xCount; ++col) {
            std::string text;
            const CellLook look = form->MapCellDisplay(col, row, &text);
            cells.push_back({qyr::ui::ToQString(text), qyr::ui::BgrColour(look.background),
                             qyr::ui::BgrColour(look.text)});
        }
    CellModel model(xCount, yCount, std::move(cells), form->MapGrid->font());
    QTableView peer;
    peer.setModel(&model);
    peer.horizontalHeader()->hide();
    peer.verticalHeader()->hide();
    peer.horizontalHeader()->setMinimumSectionSize(1);
    peer.verticalHeader()->setMinimumSectionSize(1);
    peer.horizontalHeader()->setDefaultSectionSize(layout.colWidth);
    peer.verticalHeader()->setDefaultSectionSize(layout.rowHeight);
    peer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    peer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    peer.setFrameShape(QFrame::NoFrame);
    peer.resize(form->MapGrid->size());
    peer.show();
    QApplication::processEvents();

    const double view = Best(*form->MapGrid);
    const double table = Best(peer);
    std::printf("%s (%d x %d %s cells), MapGrid %d x %d, font %d pt, %d x %d cells in view:\n",
                name, xCount, yCount, word ? "word" : "byte", form->MapGrid->width(),
                form->MapGrid->height(), form->FontSize(), form->MapGrid->VisibleColCount(),
                form->MapGrid->VisibleRowCount());
    std::printf("  MapGrid    %8.3f ms  (aim under 16.7 ms: %s)\n", view,
                view < 16.7 ? "yes" : "no");
    std::printf("  QTableView %8.3f ms\n", table);
    std::printf("  ratio      %8.2f  (aim at most 1.0: %s)\n", view / table,
                view / table <= 1.0 ? "yes" : "no");
    delete form;
    for (auto& slot : MapInfos())
        if (auto* engine = dynamic_cast<TMapInfo*>(slot))
            delete engine;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    RunShape("64 x 64 word map", true, 64, 64);
    RunShape("128 x 64 byte map", false, 128, 64);
    return 0;
}
