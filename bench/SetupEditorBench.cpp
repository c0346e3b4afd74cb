// Opening the logger setup editor offscreen on a generated 154-input Zoki setup with 300
// outputs: the window made, the file opened (lists built), shown and painted into an image.
// In the same run the peer: the same form's layout of grids (a TControlGrid of the same rows
// and columns on a dialog of the same size) filled from texts prepared beforehand and painted
// the same way. Prints both times (best of the rounds) and the ratio. Aim: under 150 ms and
// within 2 times.
#include "logprog/setup/ui/TSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logsetup;
namespace vlm = qyr::logmodel::vlm;

namespace {

using Clock = std::chrono::steady_clock;
// Both sides keep the least time of these ten rounds, so a round slowed by other work on the
// machine drops out.
constexpr int Rounds = 10;
constexpr int Outputs = 300;

// The editor needs a host, but no file dialog may wait for a user in an unattended run: SaveDialog
// answers with an empty optional, SetupDir with an empty string, and the setters drop what they
// are given.
struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// Ends the process with status 1, so a round that did only part of its work never yields a printed
// time.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_setup_editor: %s\n", what);
    std::exit(1);
}

// A floating-point duration keeps the part below one millisecond: 1,500,000 ns gives 1.5, where
// whole milliseconds would give 1.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Times one editor from construction to destruction: the inner block ends before the clock is read
// again, so tearing the window down counts too. The host is made before the clock starts.
double EditorRound(const std::string& file)
{
    NoHost host;
    const auto t0 = Clock::now();
    // Declared outside the block because the session is closed only after the editor that used it
    // is gone.
    SessionHandle session = 0;
    {
        TSetupEditor editor([] { return logger::Zoki; }, host);
        if (!editor.OpenSetup(file))
            Fail("OpenSetup");
        session = editor.Model().Session;
        editor.show();
        const QImage image = editor.grab().toImage();
        if (image.isNull())
            Fail("grab");
    }
    const double ms = Ms(Clock::now() - t0);
    // Closed after the time is taken, so the library's closing work is not charged to the editor;
    // without it each round would leave a session open.
    vlm::CloseSession(session);
    return ms;
}

// Expects texts row by row, rows * cols of them with the titles as row 0; the draw handler indexes
// them without a check.
double PeerRound(const std::vector<QString>& texts, int rows, int cols)
{
    const auto t0 = Clock::now();
    QDialog form;
    form.resize(640, 520);
    auto* layout = new QVBoxLayout(&form);
    auto* grid = new qyr::components::TControlGrid(&form);
    layout->addWidget(grid);
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    grid->SetDefaultRowHeight(20);
    grid->SetColCount(cols);
    grid->SetRowCount(rows);
    // Connected before the form is shown, since this handler supplies the cells' texts. It
    // captures by reference, which holds because the grid belongs to the form and the form ends
    // with this function. With 5 columns, row 2 column 3 reads texts[13].
    QObject::connect(grid, &qyr::components::TControlGrid::OnDrawCell,
                     [&](QPainter* painter, int col, int row, QRect rect, int) {
                         painter->fillRect(rect, form.palette().base());
                         painter->drawText(rect, Qt::AlignCenter, texts[size_t(row * cols + col)]);
                     });
    grid->DoAutoSize();
    form.show();
    const QImage image = form.grab().toImage();
    if (image.isNull())
        Fail("grab");
    return Ms(Clock::now() - t0);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept, so the bench can also run on a real display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!qyr::logmodel::LoadVelmora())
        Fail("cannot load the structured-file library");
    qyr::os::MessageRecorder messages;

    auto tree = qyr::samples::DataFileWithSetupTree(logger::Zoki, "A 154-input Zoki setup");
    qyr::samples::VlmNode* loggerNode = nullptr;
    for (auto& child : tree.children)
        if (child.type == logger::Zoki)
            loggerNode = &child;
    if (!loggerNode)
        Fail("no logger item");
    // loggerNode points into tree.children, so only the node's own children may grow here; adding
    // to tree.children could move the node and leave the pointer dangling.
    for (int k = 1; k <= Outputs; ++k)
        loggerNode->Add(qyr::samples::Node(item::Output)
                            .Set(qyr::samples::Text(value::Name, "Output " + std::to_string(k))));
    // The process id in the name keeps two benches running at once from writing the same file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("bench_setup_editor_" + std::to_string(getpid()) + ".stu"))
                                 .string();
    if (!qyr::samples::WriteVelmoraTree(tree, file))
        Fail("cannot write the setup");

    // The peer's texts: what the inputs page shows, prepared once.
    std::vector<QString> texts;
    int rows = 0, cols = 0;
    {
        NoHost host;
        TSetupEditor editor([] { return logger::Zoki; }, host);
        if (!editor.OpenSetup(file))
            Fail("OpenSetup");
        rows = editor.InputsGrid->RowCount();
        cols = editor.InputsGrid->ColCount();
        // Row by row, the order PeerRound indexes by. Row 0 is the heading and comes from Columns;
        // CellText is asked from row 1 on.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                texts.push_back(QString::fromStdString(
                    r == 0 ? editor.Cells().Columns(SetupPage::Inputs)[size_t(c)]
                           : editor.Cells().CellText(SetupPage::Inputs, r, c)));
        vlm::CloseSession(editor.Model().Session);
    }

    // Start values in milliseconds far above a real round, so the first round replaces them.
    double editor = 1e9, peer = 1e9;
    // The two sides alternate, so a slow spell of the machine tends to fall on both and not on one
    // alone.
    for (int r = 0; r < Rounds; ++r) {
        editor = std::min(editor, EditorRound(file));
        peer = std::min(peer, PeerRound(texts, rows, cols));
    }
    std::remove(file.c_str());
    std::printf("setup editor on a 154-input Zoki setup with %d more outputs: open and paint "
                "%.1f ms, the same grid from prepared texts %.1f ms, ratio %.2f (aim < 150 ms, "
                "<= 2)\n",
                Outputs, editor, peer, editor / peer);
    qyr::logmodel::FreeVelmora();
    return 0;
}
