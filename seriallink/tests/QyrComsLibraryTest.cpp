// libqyrcoms.so as the calibration program sees it: loaded by name, bound by name, posting
// into the process's one message queue.

#include "platform/os/DynamicLibrary.h"
#include "platform/os/VersionRecord.h"
#include "seriallink/SerialLink.h"
#include "seriallink/tests/TestWindow.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <gtest/gtest.h>

using namespace qyr::link;
using namespace qyr::link::testing;

namespace {

// The typed entry points this test calls; the other exports are only checked for being there. The
// pointers are usable only while the library stays loaded.
struct Bound
{
    InitComsFn InitComs = nullptr;
    CloseComsFn CloseComs = nullptr;
    AddFlagDataFn AddFlagData = nullptr;
    AddReadParameterFn AddReadParameter = nullptr;
    SetBigEndianFn SetBigEndian = nullptr;
    GetBaudRateFn GetBaudRate = nullptr;
};

} // namespace

TEST(QyrComs, LoadsByNameBindsEveryExportAndTalksToTheEcu)
{
    // Declared first and so destroyed last, which keeps the code loaded until the window and
    // simulator are gone.
    qyr::os::DynamicLibrary library("QYRCOMS.DLL");
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    EXPECT_EQ(qyr::os::LibraryVersionValue(library, "InternalName"), "QYRCOMS");

    // EXPECT rather than ASSERT in this loop, so one run names every missing export.
    for (const char* name : {"InitComs",
                             "CloseComs",
                             "PauseComs",
                             "RestartComs",
                             "HaltRead",
                             "ContinueRead",
                             "SetTimeOut",
                             "SetBaudRate",
                             "GetBaudRate",
                             "SetData",
                             "SetParity",
                             "SetStop",
                             "SetBigEndian",
                             "GetCommandCount",
                             "AddReadParameter",
                             "ClearReadParameter",
                             "AddCommandParameter",
                             "ClearCommandParameter",
                             "AddQuery",
                             "AddFlagData",
                             "ClearFlagData",
                             "SetLog",
                             "AddComOk",
                             "ClearComOk",
                             "Dump",
                             "DumpWithParity",
                             "AbortDump",
                             "ExitDump",
                             "ISP",
                             "AddPotBox",
                             "DelPotBox"})
        EXPECT_NE(library.Symbol(name), nullptr) << name;

    Bound f;
    f.InitComs = library.Function<InitComsFn>("InitComs");
    f.CloseComs = library.Function<CloseComsFn>("CloseComs");
    f.AddFlagData = library.Function<AddFlagDataFn>("AddFlagData");
    f.AddReadParameter = library.Function<AddReadParameterFn>("AddReadParameter");
    f.SetBigEndian = library.Function<SetBigEndianFn>("SetBigEndian");
    f.GetBaudRate = library.Function<GetBaudRateFn>("GetBaudRate");

    TestWindow window;
    // The byte order is kept until the link opens: the value read further down depends on it.
    EXPECT_EQ(f.SetBigEndian(1), COMS_OK) << "works before InitComs";
    // Needs an open link, unlike SetBigEndian; the same call succeeds once InitComs has run.
    EXPECT_EQ(f.AddFlagData(window, 2), COMS_NOT_OPEN);

    qyr::ecusim::EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    // Frame 0xE1 0x20 below reads 16 bits at this address. High byte first gives 0x0102; the other
    // order would give 0x0201.
    sim.Ecu().PokeBytes(0x120, {0x01, 0x02});
    ASSERT_EQ(f.InitComs(window, 0, sim.PortPath().c_str(), 38400, 'N', 0, 8, nullptr, 0, 1),
              COMS_OK);
    EXPECT_EQ(f.InitComs(window, 0, sim.PortPath().c_str(), 9600, 'N', 0, 8, nullptr, 0, 1),
              COMS_ALREADY_OPEN);
    // Still the first call's rate, so the refused second InitComs with 9600 changed nothing.
    EXPECT_EQ(f.GetBaudRate(), 38400);
    ASSERT_EQ(f.AddFlagData(window, 2), COMS_OK);
    const uint8_t word[2] = {0xE1, 0x20};
    // The 42 comes back as wParam of each WM_LIVEVALUE, which is how the wait below picks out this
    // parameter.
    ASSERT_EQ(f.AddReadParameter(window, word, 0, 42), COMS_OK);
    EXPECT_TRUE(window.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    // ASSERT, because the next line takes element 0 and there would be none after a time-out.
    ASSERT_TRUE(window.WaitForCount(WM_LIVEVALUE, 1, 42));
    EXPECT_EQ(window.Of(WM_LIVEVALUE)[0].lParam, 0x0102);
    f.CloseComs();
    // Closing a link that is already closed must be harmless.
    f.CloseComs();
    sim.Stop();
}

TEST(QyrComs, LegacyBuildLoadsByNameWithItsOwnRules)
{
    qyr::os::DynamicLibrary library("ZELKCOMS.DLL");
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    EXPECT_EQ(qyr::os::LibraryVersionValue(library, "InternalName"), "ZELKCOMS");
    // The legacy library must not export these, so a program that binds by name can tell the two
    // builds apart.
    for (const char* absent : {"SetBigEndian", "AddComOk", "ClearComOk", "ExitDump"})
        EXPECT_EQ(library.Symbol(absent), nullptr) << absent;
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    ASSERT_NE(initComs, nullptr);
    qyr::ecusim::EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    TestWindow window;
    // Parity N opens the link in the other library but is refused here.
    EXPECT_EQ(initComs(window, 0, sim.PortPath().c_str(), 38400, 'N', 0, 8, nullptr, 0, 1),
              COMS_BAD_PARITY);
    // Only the parity differs from the refused call. COMS_OK, not COMS_ALREADY_OPEN, shows that
    // the refusal left no half-open link behind.
    EXPECT_EQ(initComs(window, 0, sim.PortPath().c_str(), 38400, 'O', 0, 8, nullptr, 0, 1),
              COMS_OK);
    closeComs();
    sim.Stop();
}
