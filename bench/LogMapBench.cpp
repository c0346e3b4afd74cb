// A full repaint of the log map window's value grid, MapGrid, for a 32 x 32 log map in a
// 1600 x 1200 window, rendered into a QImage on the offscreen platform (Qt's software
// rasteriser). In the same run the peer: a QTableView of the same size over a model that gives
// the same texts, font, text and background colours (read from a ready table, so the peer
// does less work per cell than the window, which reads the image's log store each time), with
// the same column widths and row heights, rendered the same way. Prints both times (best of
// the rounds) and the ratio. The aim: under one 60 Hz frame (16.7 ms) and a ratio of at most
// 1.0.
#include "calprog/logging/TLogForm.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using qyr::logging::LogCell;
using qyr::logging::LogCellLook;
using qyr::logging::TLogForm;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 30;
constexpr int Sites = 32;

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

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 4096));
    cal.AddParam("Lambda");
    cal.AddMap("Bench", writes::Byte(0, 0), Sites, Sites);
    Log& log = cal.AddLog(0);
    log.SetName("Bench");
    log.SetValueParam(0);
    IniMap<Stdcom>& image = cal.Image();
    for (int x = 0; x < Sites; ++x)
        for (int y = 0; y < Sites; ++y)
            image.SetLogCell(0, unsigned(x), unsigned(y), float((x * 37 + y * 11) % 250),
                             float((x + y) % 5), (x + y) % 7);

    auto* form = new TLogForm(0, nullptr, CurrentCalibration(), {});
    form->resize(1600, 1200);
    form->show();
    QApplication::processEvents();
    form->FormResize();

    std::vector<CellModel::Cell> cells;
    for (int row = 0; row < Sites; ++row)
        for (int col = 0; col < Sites; ++col) {
            const LogCell cell = form->MapCellAt(col, row);
            const LogCellLook look = form->CellLook(form->MapGrid, col, row);
            cells.push_back({qyr::ui::ToQString(cell.text), qyr::ui::BgrColour(look.background),
                             qyr::ui::BgrColour(look.text)});
        }
    CellModel model(Sites, Sites, std::move(cells), form->MapGrid->font());
    QTableView peer;
    peer.setModel(&model);
    peer.horizontalHeader()->hide();
    peer.verticalHeader()->hide();
    peer.horizontalHeader()->setMinimumSectionSize(1);
    peer.verticalHeader()->setMinimumSectionSize(1);
    peer.horizontalHeader()->setDefaultSectionSize(form->MapGrid->DefaultColWidth());
    peer.verticalHeader()->setDefaultSectionSize(form->MapGrid->DefaultRowHeight());
    peer.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    peer.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    peer.setFrameShape(QFrame::NoFrame);
    peer.resize(form->MapGrid->size());
    peer.show();
    QApplication::processEvents();

    const double view = Best(*form->MapGrid);
    const double table = Best(peer);
    std::printf("32 x 32 log map, MapGrid %d x %d, zoom %d, %d x %d cells in view:\n",
                form->MapGrid->width(), form->MapGrid->height(), form->ZoomLevel(),
                form->MapGrid->VisibleColCount(), form->MapGrid->VisibleRowCount());
    std::printf("  MapGrid    %8.3f ms  (aim under 16.7 ms: %s)\n", view,
                view < 16.7 ? "yes" : "no");
    std::printf("  QTableView %8.3f ms\n", table);
    std::printf("  ratio      %8.2f  (aim at most 1.0: %s)\n", view / table,
                view / table <= 1.0 ? "yes" : "no");
    delete form;
    return 0;
}
