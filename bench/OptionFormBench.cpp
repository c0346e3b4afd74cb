// A full paint of the option window against a plain Qt table. 2,000 options at 800 x 1200:
//   option  a TOptionForm of every option rendered into an image (grid, texts fitted to their
//           cells, the current row's editor)
//   table   the peer: a QTableView over a model giving the same three texts and colours,
//           rendered the same way
// and prints the times (processor time of the running thread, the best of five repetitions of
// ten paints), the time to build each window, and the ratio option / table. Aims: a full paint
// within one 60 Hz frame (16.7 ms) and at most 1.5 of the table's.
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TOptionForm.h"

#include "calprog/model/tests/WritesFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int Options = 2000;
constexpr int Width = 800;
constexpr int Height = 1200;

using qyr::bench::ThreadMs;

// Per call, the best of five runs of ten calls.
double BestOf(const std::function<void()>& work)
{
    return qyr::bench::BestOf(work, 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    for (int i = 0; i < Options; ++i) {
        auto c = fixture::Item("Option number " + std::to_string(i),
                               writes::Word((i * 2) / 256, (i * 2) % 256));
        c.Units = i % 3 ? "rpm" : "kPa";
        cal.AddOption(std::make_unique<Option<Stdcom>>(c));
    }
    cal.Image();

    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const double buildStart = ThreadMs();
    auto* form =
        new qyr::setup::TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()), -1);
    form->resize(Width, Height);
    form->show();
    QApplication::processEvents();
    const double optionBuild = ThreadMs() - buildStart;

    const double tableStart = ThreadMs();
    QStandardItemModel model(Options, 3);
    for (int r = 0; r < Options; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QStandardItem(form->CellText(r, c));
            item->setBackground(QColor(255, 255, 255));
            item->setForeground(QColor(0, 0, 0));
            model.setItem(r, c, item);
        }
    QTableView table;
    table.setModel(&model);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(Width / 15);
    table.setColumnWidth(0, Width * 4 / 10);
    table.setColumnWidth(1, Width * 47 / 100);
    table.setColumnWidth(2, Width * 13 / 100);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(Width / 15 * 19 / 20);
    table.setFont(font);
    table.resize(Width, Height);
    table.show();
    QApplication::processEvents();
    const double tableBuild = ThreadMs() - tableStart;

    const double option = BestOf([&] {
        QPainter painter(&image);
        form->render(&painter);
    });
    const double peer = BestOf([&] {
        QPainter painter(&image);
        table.render(&painter);
    });
    std::printf("%d options at %d x %d: option window paint %.3f ms (built in %.1f ms), "
                "table view paint %.3f ms (built in %.1f ms), ratio option / table %.2f\n",
                Options, Width, Height, option, optionBuild, peer, tableBuild, option / peer);
    std::printf("full paint within one 60 Hz frame (16.7 ms): %s; at most 1.5 of the table's: %s\n",
                option <= 16.7 ? "yes" : "no", option / peer <= 1.5 ? "yes" : "no");
    form->close();
    QApplication::processEvents();
    return 0;
}
