// A generated 154-input Zoki setup with 300 outputs, its scalars, function tables, lights and
// notes laid out for printing on the recording page (the layout with its header checks, column
// centring and notes wrapping), against, in the same run, drawing the same texts at fixed
// places on the same page. Prints both times (best of five) and the ratio. Aim: within 3 times
// the fixed drawing and under 200 ms.
#include "bench/BenchClock.h"

#include "calprog/editors/tests/TextPage.h"
#include "logprog/shell/SetupPrintJob.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>
#include <string>

using namespace qyr;

namespace {

constexpr int Width = 2480, Height = 3508; // A4 at 300 dpi

logsetup::PrintedColumns Table(int columns, int rows, const std::string& prefix)
{
    logsetup::PrintedColumns table;
    table.columns = columns;
    std::vector<std::string> header;
    for (int c = 0; c < columns; ++c)
        header.push_back("Column " + std::to_string(c));
    table.rows.push_back(header);
    for (int r = 1; r <= rows; ++r) {
        std::vector<std::string> row{prefix + " " + std::to_string(r)};
        for (int c = 1; c < columns; ++c)
            row.push_back(std::to_string(r * 7 + c));
        table.rows.push_back(row);
    }
    return table;
}

logsetup::SetupPrintSource Zoki()
{
    logsetup::SetupPrintSource source;
    source.caption = "Generated Zoki.stu";
    source.inputs = Table(5, 154, "In");
    source.inputs.markColumn = 4;
    source.inputs.marks.assign(155, -1);
    for (int r = 9; r <= 16; ++r)
        source.inputs.marks[size_t(r)] = r % 2;
    source.scalars = Table(6, 20, "Scalar");
    source.outputs = Table(4, 300, "Output");
    source.lights = Table(8, 8, "Light");
    for (int t = 0; t < 10; ++t) {
        logsetup::PrintedFunctionTable table{"Table " + std::to_string(t), "1", "0", "100", {}};
        for (int p = 0; p < 8; ++p)
            table.points.push_back({std::to_string(p * 1000), std::to_string(p * 12.5)});
        source.functionTables.push_back(table);
    }
    for (int i = 0; i < 60; ++i)
        source.notes += "Notes of the generated setup, long enough to wrap over lines. ";
    return source;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const logsetup::SetupPrintSource source = Zoki();

    size_t laidTexts = 0;
    int pages = 0;
    const double laid = bench::BestOf([&] {
        testsupport::TextPage page(Width, Height);
        QPainter painter(&page);
        logshell::QtSetupPrintCanvas canvas(painter, 300, {}, [&page] { return page.NewPage(); });
        pages = logsetup::LayoutSetupPrint(source, {}, canvas);
        painter.end();
        laidTexts = page.texts.size();
    });

    // The peer: every cell's text drawn at a fixed place, in the same font, no layout at all.
    size_t fixedTexts = 0;
    const double fixed = bench::BestOf([&] {
        testsupport::TextPage page(Width, Height);
        QPainter painter(&page);
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSize(12);
        painter.setFont(font);
        int y = 0;
        const auto draw = [&](const logsetup::PrintedColumns& table) {
            for (const auto& row : table.rows) {
                for (size_t c = 0; c < row.size(); ++c)
                    painter.drawText(QPoint(int(c) * 400, y % Height),
                                     QString::fromStdString(row[c]));
                y += 50;
            }
        };
        draw(source.inputs);
        draw(source.scalars);
        draw(source.outputs);
        draw(source.lights);
        for (const auto& table : source.functionTables) {
            for (const std::string* text : {&table.name, &table.gain, &table.min, &table.max})
                painter.drawText(QPoint(0, y % Height), QString::fromStdString(*text)), y += 50;
            for (const auto& [input, output] : table.points) {
                painter.drawText(QPoint(1300, y % Height), QString::fromStdString(input));
                painter.drawText(QPoint(1900, y % Height), QString::fromStdString(output));
                y += 50;
            }
        }
        painter.drawText(QPoint(0, 0), QString::fromStdString(source.notes));
        painter.end();
        fixedTexts = page.texts.size();
    });

    std::printf("setup print layout: %.2f ms (%d pages, %zu texts)\n", laid, pages, laidTexts);
    std::printf("same texts at fixed places: %.2f ms (%zu texts)\n", fixed, fixedTexts);
    std::printf("ratio layout / fixed: %.2f\n", laid / fixed);
    return pages > 0 ? 0 : 1;
}
