// Arbitrary bytes as a dashboard file, through what both readers are made of: the editor's
// layout on its panel and the run-time list scaled into a window, every element drawn and
// fed values (the first sixteen elements are drawn, each once: in the editor or at run time).
// Whatever the bytes, the readers keep at most 256 elements of known types with parameters the
// definition has, and what they read writes back to the same bytes. The leak check at exit matches
// each of Qt's cached font and glyph blocks against the suppressions below, reading the process's
// mappings again for every frame it cannot place: as much CPU as a third of a minute's fuzzing, for
// blocks that are Qt's by design. Leaks of an input are still found: libFuzzer checks after every
// input that allocated more than it freed, twice in a row.
#define QYR_FUZZ_ASAN_OPTIONS ":leak_check_at_exit=0"
#include "calprog/link/DashDispList.h"
#include "calprog/link/DashFile.h"
#include "calprog/link/DispList.h"
#include "calprog/model/Ini.h"
#include "calprog/model/Param.h"
#include "fuzz/AsanOptions.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace qyr::link;
using namespace qyr::model;

namespace {

constexpr int ParamCount = 4;
// The largest editor panel and the run-time window the elements are drawn on.
constexpr int32_t kPanelWidth = 160;
constexpr int32_t kPanelHeight = 120;
// How many of a file's elements are drawn (all are read, laid out and written back).
constexpr size_t kDrawnElements = 16;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "dash_reader: %s\n", what);
        std::abort();
    }
}

const Ini<Stdcom>& Definition()
{
    static const std::unique_ptr<Ini<Stdcom>> ini = [] {
        auto d = std::make_unique<Ini<Stdcom>>("FUZZDASH", "01.00", 0, 0, 0, 0);
        d->SetParamCount(ParamCount);
        for (int i = 0; i < ParamCount; ++i) {
            ParamConst<Stdcom> p;
            p.Com.Name = "P";
            p.Com.Address = Stdcom(0, uint8_t(i), i & 1, 1, 0, 1);
            p.Com.Scale = i == 3 ? -1e30f : 0.5f;
            p.Com.Decimals = 1;
            d->SetParam(i, std::make_unique<Param<Stdcom>>(p));
        }
        return d;
    }();
    return *ini;
}

void StartGui()
{
    static std::unique_ptr<QGuiApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_dash_reader";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

} // namespace

// Qt's font engine keeps its glyph caches until after the leak check runs at exit; those are
// Qt's, not the readers', so the leak check leaves them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libfreetype.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartGui();
    DashFile dash;
    if (!DecodeDash(data, size, ParamCount, dash))
        return 0;
    Check(dash.elements.size() <= MaxDashElements, "more than 256 elements");
    Check(dash.header.width > 0 && dash.header.height > 0, "design size of 0 or less");
    for (const DashElementRecord& e : dash.elements) {
        Check(IsDashElementType(e.type), "element of an unknown type");
        Check(e.param >= -1 && e.param < ParamCount, "parameter the definition lacks");
        Check(e.title.size() < DashTitleSize && e.fontName.size() < DashFontNameSize,
              "name longer than its field");
    }
    const std::vector<uint8_t> once = EncodeDash(dash);
    DashFile again;
    Check(DecodeDash(once.data(), once.size(), ParamCount, again), "written file unreadable");
    Check(EncodeDash(again) == once, "read and written again differs");

    // The editor: laid out at the file's design size; the elements drawn are previewed on a
    // panel of at most 160 x 120, one image at a time. A design size may reach 4096 x 4096
    // and the elements four times its area: drawn at that size, an input is a fill of up to
    // 256 MB, and what is drawn does not change with the scale. A panel this small keeps
    // every image below 128 KB, which the allocator hands out from its pools; a larger one
    // is mapped and unmapped for each image, which cost two thirds of an input at 640 x 480.
    TDispList editor;
    FromDashFile(dash, editor);
    Check(editor.Count() == int(dash.elements.size()), "an element lost in the layout");
    // Drawn: the first elements only. An element is drawn from its own record whatever its
    // place, so the fuzzer reaches every kind of record there, and a file of 256 elements
    // drawn whole costs as much as sixteen inputs.
    // Each of them is drawn once: the editor previews the odd ones, the run-time list runs the
    // even ones. Both draw the same face from the same record (text shaped by HarfBuzz is most
    // of a draw), and a record reaches either at either place.
    DashFile panel;
    panel.header = dash.header;
    DashFile drawn;
    drawn.header = dash.header;
    for (size_t i = 0; i < std::min(dash.elements.size(), kDrawnElements); ++i)
        (i % 2 ? panel : drawn).elements.push_back(dash.elements[i]);
    panel.header.width = std::min<int32_t>(panel.header.width, kPanelWidth);
    panel.header.height = std::min<int32_t>(panel.header.height, kPanelHeight);
    FromDashFile(panel, editor);
    for (const auto& e : editor.elements) {
        e->Draw(editor.background, editor.width, editor.height);
        Check(e->image.width() <= editor.width && e->image.height() <= editor.height,
              "an element drawn larger than its panel");
        e->image = QImage();
    }

    // Run time: a window as small as the panel, each element fed a rising, a falling and a
    // repeated value.
    const Ini<Stdcom>& ini = Definition();
    TDashDispList list(&ini);
    list.Assign(drawn, kPanelWidth, kPanelHeight);
    for (int i = 0; i < list.Count(); ++i) {
        TDashDisplay& e = *list.Element(i);
        for (int raw : {0x7FFF, 0, 0x80, 0x80, NoValue})
            e.DrawValue(raw);
    }
    Check(list.WarningCount() >= 0, "warning count below 0");
    return 0;
}
