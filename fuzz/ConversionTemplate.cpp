// Arbitrary bytes read as a conversion template and applied to a small pair of definitions.
// Nothing may crash or write outside the target's items: the target image's bytes that no
// item covers stay zero, and every failed expression is reported once at most per entry.
#include "calprog/compare/ConversionTemplate.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/tests/IniFixture.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qyr::model;
using fixture::Byte;
using fixture::Item;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "conversion_template: %s\n", what);
        std::abort();
    }
}

// Options at 0x00.., a 6-cell table at 0x20, a 3 x 4 map at 0x40 (target) or 4 x 2 (source);
// one region of 128 bytes. Bytes 0x70.. belong to no item.
std::unique_ptr<Ini<Stdcom>> Definition(int mapX, int mapY, float scale)
{
    auto d = std::make_unique<Ini<Stdcom>>("FUZZ", "V1.00", 0, 0, 0, 0);
    d->SetRegionCount(1);
    d->SetRegion(0, fixture::MakeRegion(0, 0, 128));
    d->SetOptionCount(3);
    for (int i = 0; i < 3; ++i) {
        ComConst<Stdcom> c = Item("O" + std::to_string(i), Byte(0, i));
        c.Scale = scale;
        d->SetOption(i, std::make_unique<Option<Stdcom>>(c));
    }
    TableConst<Stdcom> t;
    t.Com = Item("T", Byte(0, 0x20));
    t.Count = 6;
    t.AxisStep = 1;
    d->SetTableCount(1);
    d->SetTable(0, std::make_unique<Table<Stdcom>>(t));
    MapConst<Stdcom> m;
    m.Com = Item("M", Byte(0, 0x40));
    m.XCount = mapX;
    m.YCount = mapY;
    m.XAxisIndex = -1;
    m.YAxisIndex = -1;
    d->SetMapCount(1);
    d->SetMap(0, std::make_unique<Map<Stdcom>>(m));
    return d;
}

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        input = base + "/cvtfuzz" + std::to_string(getpid()) + ".cvt";
        // The library's own error boxes are not what is tested.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        target = Definition(3, 4, 1.0f);
        source = Definition(4, 2, 0.5f);
        sourceImage = std::make_unique<IniMap<Stdcom>>(source.get());
        for (int i = 0; i < 128; ++i)
            sourceImage->SetByteAndState(Byte(0, i), uint8_t(i * 7 + 3), 0);
    }
    ~Setup() { std::filesystem::remove(input); }

    // Holds the library loaded for the whole run: an instrumented library unloaded between
    // inputs would take the fuzzer's coverage counters with it.
    qyr::model::DLLInterface library;
    std::string input;
    std::unique_ptr<Ini<Stdcom>> target;
    std::unique_ptr<Ini<Stdcom>> source;
    std::unique_ptr<IniMap<Stdcom>> sourceImage;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    qyr::compare::ConversionTemplate conversion;
    if (!qyr::compare::ReadConversionTemplate(setup.input, conversion))
        return 0;
    Check(conversion.fromType.size() <= 8 && conversion.toType.size() <= 8, "type too long");
    Check(conversion.fromVersion.size() <= 5 && conversion.toVersion.size() <= 5,
          "version too long");
    IniMap<Stdcom> image(setup.target.get());
    const auto failures = qyr::compare::ApplyConversionTemplate(conversion, *setup.target, image,
                                                                *setup.source, *setup.sourceImage);
    Check(failures.size() <=
              conversion.options.size() + conversion.tables.size() + conversion.maps.size(),
          "more failures than entries");
    for (int low = 0x70; low < 0x80; ++low) {
        uint8_t byte = 0;
        Check(image.ReadByteAndState(Byte(0, low), byte) && byte == 0,
              "a byte of no item was written");
    }
    return 0;
}
