// Keys that write to the ECU, pressed as a user presses them in QyrPro connected to the demo's
// simulated ECU: what each key wrote is read from the ECU's own log of the requests it answered.
#include "testsupport/ProgramProcess.h"

#include "calprog/tests/EcuWrites.h"

#include "platform/os/Registry.h"

#include "calprog/files/ZelkTemplate.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::ReadFile;
using qyr::tests::RunDemoScript;

namespace {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;
using Item = qyr::model::ComType<qyr::model::Stdcom>;

const char ConnectSteps[] = "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
                            "let TConnectForm\ngone TBkgndForm 180000\n";
// The demo engine held at 3000 rpm and 100 kPa, warm: its site on the maps stays far from the
// cells the keys are pressed on.
const char HeldEngine[] = "600 3000 100 30 80\n";

// One byte the ECU was asked to write.
struct ByteWrite
{
    int address;
    int value;
};

class EcuKeysRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrkeys-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "cycle") << HeldEngine;
    }
    void TearDown() override
    {
        qyr::model::ReleaseCurrentCalibration();
        qyr::tests::RemoveTestFolder(folder);
    }

    fs::path Demo() const { return folder / "demo"; }

    // Runs the demo connected, the engine held still, with the script's steps after the connect;
    // a fresh demo every run.
    void RunConnected(const std::string& steps, bool fresh = true,
                      const char* connect = ConnectSteps)
    {
        if (fresh)
            fs::remove_all(Demo());
        fs::remove(folder / "log");
        std::ofstream(folder / "script") << connect << steps << "quit\nbox No\n";
        EXPECT_EQ(RunDemoScript(folder, bin, Demo(),
                                {"QYR_ECUSIM_OPTIONS=--engine-cycle " +
                                 (folder / "cycle").string() + simOptions}),
                  0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    }

    std::vector<std::vector<std::string>> LogLines(const std::string& kind) const
    {
        std::vector<std::vector<std::string>> lines;
        std::istringstream log(ReadFile(folder / "log"));
        for (std::string line; std::getline(log, line);)
            if (auto fields = Fields(line); fields[0] == kind)
                lines.push_back(fields);
        return lines;
    }

    // Every byte the simulated ECU was asked to write, in order: a frame's 13-bit address is in
    // its first two bytes, a word frame's bytes high first. resent: frames the link sent again
    // (see EcuWriteFrames).
    std::vector<ByteWrite> WritesLogged(const std::vector<std::string>& resent = {}) const
    {
        std::vector<ByteWrite> writes;
        for (const std::string& frame :
             qyr::tests::EcuWriteFrames(Demo() / "ecusim-requests.log", resent)) {
            std::istringstream hex(frame);
            std::vector<int> bytes;
            for (int byte = 0; hex >> std::hex >> byte;)
                bytes.push_back(byte);
            if (bytes.size() != 4)
                continue;
            const int address = ((bytes[0] & 0x1F) << 8) | bytes[1];
            if (bytes[0] & 0x20) {
                writes.push_back({address, bytes[2]});
                writes.push_back({address + 1, bytes[3]});
            } else {
                writes.push_back({address, bytes[3]});
            }
        }
        return writes;
    }

    // The simulated ECU's log lines of the writes to the byte at address (a word's first byte).
    std::string CellWritesLogged(int address) const
    {
        std::string lines;
        std::istringstream log(ReadFile(Demo() / "ecusim-requests.log"));
        for (std::string line; std::getline(log, line);) {
            const size_t frame = line.find("\twrite\t");
            if (frame == std::string::npos)
                continue;
            std::istringstream hex(line.substr(frame + 7));
            int high = 0, low = 0;
            if ((hex >> std::hex >> high >> low) && (((high & 0x1F) << 8) | low) == address)
                lines += line + "\n";
        }
        return lines;
    }

    // The demo's definition and calibration as the run began, for addresses and values.
    const Definition& LoadDemo()
    {
        using namespace qyr::model;
        SetUiThread();
        CreateCurrentDefinition();
        EXPECT_TRUE(
            qyr::samples::ReadDefinitionFile(*CurrentIni(), (folder / "start.zin").string()));
        CreateCurrentImage();
        EXPECT_TRUE(ReadVelmoraCal(*CurrentIniMap(), (folder / "start.cal").string()));
        return *CurrentIni();
    }

    fs::path bin;
    fs::path folder;
    std::string simOptions; // more of the simulated ECU's options (" --write-delay 30")
};

// Where a cell lies in the ECU and what it held, and its display value for a raw one.
struct CellAt
{
    const Item* item = nullptr;
    int address = -1;
    int raw = 0;

    double Display(int written) const
    {
        if (item->IsSigned() && !item->IsWord() && written >= 128)
            written -= 256;
        return item->RawToDisplayValue(written);
    }
    bool Holds(double value) const
    {
        return value >= item->MinValue() - 1e-6 && value <= item->MaxValue() + 1e-6;
    }
};

// A grid, list or box that writes to the ECU on a key, as the walk found it, and the one cell of
// it that every key is pressed on.
struct Member
{
    std::string name;
    std::string open;     // the script's steps opening its window
    std::string widget;   // the grid or box the keys go to
    std::string editor;   // where the keys go once a digit has opened the cell's editor
    std::string toCell;   // keys taking the cursor to the cell, wherever it was in the grid
    std::string clickAt;  // a click on another cell of the window ("<widget> <x> <y>")
    bool follows = false; // the window follows the engine's site
    CellAt cell;
    std::set<int> item; // every address of the item the cell is of
    // Run on a demo just made, before the window can open (a user menu written to its store).
    std::function<void(const fs::path& store)> prepare = {};
};

std::string Repeat(const std::string& key, int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += key;
    return keys;
}

// The walk: every window the View menu opens (its leaves under Main and Maps) as the connected
// program's dump shows that menu, each with its menu path, in the menu's order.
struct Walked
{
    std::vector<std::string> mapWindows;   // the Table entry of each map
    std::vector<std::string> tableWindows; // the Table entry of each table
    std::string optionWindow;
    std::vector<std::string> optionRows; // the option window's rows, as its dump lists them
};

Walked ParseWalk(const std::string& dump)
{
    Walked walked;
    std::vector<std::string> path;
    bool inView = false;
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("option|", 0) == 0) {
            walked.optionRows.push_back(Fields(line)[1]);
            continue;
        }
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent < 2 || line.find('|') == std::string::npos)
            continue;
        const std::size_t level = indent / 2 - 1;
        const auto fields = Fields(line.substr(indent));
        if (level == 0) {
            inView = fields[0] == "ViewMenu";
            path = {"View"};
            continue;
        }
        if (!inView || fields.size() < 2)
            continue;
        path.resize(level);
        std::string caption = fields[1];
        path.push_back(caption);
        std::string menuPath;
        for (const std::string& part : path)
            menuPath += (menuPath.empty() ? "" : "/") + part;
        if (caption == "&Options")
            walked.optionWindow = menuPath;
        if (caption != "&Table")
            continue;
        // A map's entry also offers its slices.
        bool isMap = false;
        for (std::size_t j = i + 1; j < lines.size() && lines[j].find_first_not_of(' ') == indent;
             ++j)
            isMap = isMap || lines[j].find("|&Y Slice|") != std::string::npos;
        (isMap ? walked.mapWindows : walked.tableWindows).push_back(menuPath);
    }
    return walked;
}

// The address of the nth cell of an item (a word's first byte) and every byte of the item.
int CellAddress(const Item& item, int n)
{
    qyr::model::Stdcom at = item.Address();
    at.Add(n);
    return at.Address();
}
void AddItemBytes(std::set<int>& bytes, const Item& item, int cells)
{
    for (int n = 0; n < cells; ++n) {
        bytes.insert(CellAddress(item, n));
        if (item.IsWord())
            bytes.insert(CellAddress(item, n) + 1);
    }
}

bool CaptionNames(const std::string& menuPath, const std::string& name)
{
    const std::size_t end = menuPath.rfind('/');
    const std::size_t start = menuPath.rfind('/', end - 1) + 1;
    const std::string caption = menuPath.substr(start, end - start);
    return caption == name || caption == name + " Map" || caption == name + " Table";
}

CellAt Cell(const Item& item, int n, const qyr::model::IniMap<qyr::model::Stdcom>& image, int kind)
{
    CellAt cell{&item, CellAddress(item, n), 0};
    if (kind == 0)
        image.ReadOption(static_cast<const qyr::model::Option<qyr::model::Stdcom>&>(item),
                         cell.raw);
    else if (kind == 1)
        image.ReadTableCell(static_cast<const qyr::model::Table<qyr::model::Stdcom>&>(item),
                            unsigned(n), cell.raw);
    return cell;
}

const std::string ToOrigin = Repeat("\\{Up}", 20) + Repeat("\\{Left}", 20);

// A map's axis grid (X or Y) of a window opened by open: the cursor goes to the axis's end and
// back to site at, the click lands on another site.
Member AxisMember(const std::string& name, const std::string& open, bool x,
                  const qyr::model::Table<qyr::model::Stdcom>& axis, int at,
                  const qyr::model::IniMap<qyr::model::Stdcom>& image)
{
    const int back = x ? at : axis.Count() - 1 - at;
    Member m{name,
             open,
             x ? "XGrid" : "YGrid",
             "VEditBox",
             Repeat(x ? "\\{Left}" : "\\{Up}", 20) + Repeat(x ? "\\{Right}" : "\\{Down}", back),
             x ? "XGridCells 5 5" : "YGridCells 5 5",
             false,
             {},
             {}};
    m.cell = Cell(axis, at, image, 1);
    AddItemBytes(m.item, axis, axis.Count());
    return m;
}

// The members the walk's windows give: of the maps, the first whose cells hold a negative value
// (its cells and both axes); of the tables, the first whose sites another table holds; of the
// option window, the first row that holds a negative value.
std::vector<Member> MembersOf(const Walked& walked, const Definition& d,
                              const qyr::model::IniMap<qyr::model::Stdcom>& image,
                              const fs::path& demo)
{
    using namespace qyr::model;
    std::vector<Member> members;
    for (const std::string& path : walked.mapWindows) {
        const Map<Stdcom>* map = nullptr;
        for (int i = 0; i < d.MapCount() && !map; ++i)
            if (CaptionNames(path, d.GetMap(i)->Name()) && d.GetMap(i)->MinValue() <= -5)
                map = d.GetMap(i);
        if (!map)
            continue;
        const std::string open = "trigger " + path + "\n";
        const int rows = map->YCount();
        // Grid cell (1, 1): site x 1, y one below the top.
        Member cells{
            "map cells of " + path, open, "MapGrid", "VEditBox", ToOrigin + "\\{Down}\\{Right}",
            "MapGridCells 5 5",     true, {},        {}};
        const int n = 1 * rows + (rows - 2);
        cells.cell = {map, CellAddress(*map, n), 0};
        image.ReadMapCell(*map, 1, unsigned(rows - 2), cells.cell.raw);
        AddItemBytes(cells.item, *map, map->XCount() * rows);
        members.push_back(cells);
        if (map->XAxisFromTable())
            members.push_back(AxisMember("X axis of " + path, open, true,
                                         *d.GetTable(map->XAxisIndex()), 2, image));
        if (map->YAxisFromTable()) {
            const Table<Stdcom>& axis = *d.GetTable(map->YAxisIndex());
            members.push_back(
                AxisMember("Y axis of " + path, open, false, axis, axis.Count() - 3, image));
        }
        break;
    }
    // The log map window of the first log whose map takes both axes from tables, opened from a
    // menu of the user's own: its axis grids write the map's axis tables.
    for (int i = 0; i < d.LogCount(); ++i) {
        const Map<Stdcom>* map = d.GetMap(d.GetLog(i)->MapIndex());
        if (!map || !map->XAxisFromTable() || !map->YAxisFromTable())
            continue;
        const std::string entry = d.GetLog(i)->Name() + " log";
        const std::string open = "trigger Configure/Menu/Edit...\n"
                                 "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"" +
                                 entry + "\" AddSelection=click Ok\ntrigger Menu/" + entry +
                                 "/Log\n";
        members.push_back(AxisMember("log map X axis of " + entry, open, true,
                                     *d.GetTable(map->XAxisIndex()), 2, image));
        members.push_back(AxisMember("log map Y axis of " + entry, open, false,
                                     *d.GetTable(map->YAxisIndex()), map->YCount() - 3, image));
        break;
    }
    for (const std::string& path : walked.tableWindows) {
        Table<Stdcom>* table = nullptr;
        for (int i = 0; i < d.TableCount() && !table; ++i)
            if (CaptionNames(path, d.GetTable(i)->Name()) && d.GetTable(i)->AxisFromTable())
                table = d.GetTable(i);
        if (!table)
            continue;
        Member values{"table cells of " + path,
                      "trigger " + path + "\n",
                      "TableGrid",
                      "VEditBox",
                      "\\{Up}" + Repeat("\\{Left}", 20) + "\\{Right}",
                      "TableGridCells 5 5",
                      true,
                      {},
                      {}};
        values.cell = Cell(*table, 1, image, 1);
        AddItemBytes(values.item, *table, table->Count());
        members.push_back(values);
        break;
    }
    for (std::size_t row = 0; row < walked.optionRows.size(); ++row) {
        const int index = OptionIndexByName(d, walked.optionRows[row]);
        const Option<Stdcom>* option = d.GetOption(index);
        if (!option || option->MinValue() > -5 || option->IsReadOnly())
            continue;
        Member options{"option window row " + walked.optionRows[row],
                       "trigger " + walked.optionWindow + "\n",
                       "VEditBox",
                       "VEditBox",
                       Repeat("\\{PgUp}", 20) + Repeat("\\{Down}", int(row)),
                       "OptionGridCells 30 5",
                       false,
                       {},
                       {}};
        options.cell = Cell(*option, 0, image, 0);
        for (int i = 0; i < d.OptionCount(); ++i)
            AddItemBytes(options.item, *d.GetOption(i), 1);
        members.push_back(options);
        // A user's option group of that option and the next, in a menu of the user's own.
        Member group = options;
        group.name = "option group row " + walked.optionRows[row];
        group.open = "trigger Menu/Tuning\n";
        group.widget = group.editor = "OptionEdit0";
        group.toCell = "";
        group.clickAt = "OptionEdit1 5 5";
        const std::string next = walked.optionRows[std::min(row + 1, walked.optionRows.size() - 1)];
        group.prepare = [first = walked.optionRows[row], next](const fs::path& store) {
            using qyr::os::RegistryValue;
            qyr::os::Registry registry(store.string());
            const std::string menu = "\\Software\\QYR\\QyrPro\\Menus3\\QYR15M4S\\Menu";
            registry.WriteValue(menu, "MenuType", RegistryValue::Integer(0));
            registry.WriteValue(menu, "MenuOrder", RegistryValue::Integer(0));
            registry.WriteValue(menu + "\\Tuning", "MenuType", RegistryValue::Integer(1));
            registry.WriteValue(menu + "\\Tuning", "MenuOrder", RegistryValue::Integer(0));
            registry.WriteValue(menu + "\\Tuning", "OPTION_0000", RegistryValue::Text(first));
            registry.WriteValue(menu + "\\Tuning", "OPTION_0001", RegistryValue::Text(next));
        };
        members.push_back(group);
        // The list of selected options holds what the user put in it, and a template run opens
        // it with its rows: one row, that option.
        Member scalars = options;
        scalars.name = "scalar list row " + walked.optionRows[row];
        const fs::path saved = demo / "scalars.ztp";
        scalars.open = "trigger Templates/Run...\nfile " + saved.string() + "\n";
        scalars.widget = scalars.editor = "ScalarEdit";
        scalars.toCell = "";
        // The row's name: the value's row stays the one the keys go to.
        scalars.clickAt = "ScalarGridCells 5 5";
        scalars.prepare = [saved, index](const fs::path&) {
            using qyr::files::TemplateType;
            const double none = std::numeric_limits<double>::quiet_NaN();
            const std::vector<TemplateType> entries = {
                {.kind = 'L', .index = 0, .left = none, .right = none, .top = none, .bottom = none},
                {.kind = 'R', .index = index}};
            qyr::files::ZelkTemplate file(CurrentIni(), CurrentCalibration());
            EXPECT_TRUE(file.SaveTemplate(saved.string(), entries));
        };
        members.push_back(scalars);
        break;
    }
    return members;
}

// The steps of every case on a member, each starting with the cursor taken to the member's cell:
// a minus alone, Ctrl+minus, a minus then a click on another cell, a minus then digits, digits
// then a minus, the keypad's minus then digits, a plus then digits, and where the window
// follows the engine a minus
// then Follow ECU ticked, which moves the cursor to the engine's site before the minus is known
// to be no sign.
std::string CaseSteps(const Member& m)
{
    const std::string go = "type " + m.widget + " " + m.toCell;
    std::string steps = m.open;
    steps += go + "-\nwait 800\n";
    steps += go + "\\{Ctrl+-}\nwait 300\n";
    steps += go + "-\nclick " + m.clickAt + "\nwait 800\n";
    steps += go + "-5\ntype " + m.editor + " \\n\nwait 300\n";
    steps += go + "6\ntype " + m.editor + " -\\n\nwait 300\n";
    steps += go + "\\{Num+-}7\ntype " + m.editor + " \\n\nwait 300\n";
    steps += go + "+8\ntype " + m.editor + " \\n\nwait 300\n";
    if (m.follows)
        steps += go + "-\nclick FollowBox 5 5\nwait 800\n";
    return steps;
}

// The values the member's cell was written, in order (a word's once its high byte came), and
// the addresses of its item written that are not the cell's.
struct Written
{
    std::vector<double> values;
    std::set<int> elsewhere;
};

Written WrittenTo(const Member& m, const std::vector<ByteWrite>& writes)
{
    Written written;
    const int at = m.cell.address;
    const bool word = m.cell.item->IsWord();
    int low = -1;
    for (const ByteWrite& w : writes) {
        if (word && w.address == at + 1) {
            low = w.value;
            continue;
        }
        if (w.address == at) {
            written.values.push_back(
                m.cell.Display(word ? w.value * 256 + std::max(low, 0) : w.value));
            continue;
        }
        if (m.item.count(w.address))
            written.elsewhere.insert(w.address);
    }
    return written;
}

} // namespace

// Every grid, list and box the walk finds that writes to the ECU on a key, on the connected
// demo: a minus alone steps the cell it was pressed on once, Ctrl+minus steps it further, a minus
// then a click steps the pressed cell and not the clicked one; a minus before digits, digits then
// a minus and the keypad's minus before digits write the negative value typed, or nothing where
// the cell cannot hold it, never a step first; and a minus held while Follow ECU moves the cursor
// steps the cell it was pressed on, not the engine's site.
TEST_F(EcuKeysRun, EveryGridAndBoxThatWritesOnAKeyWritesWhereAndWhatTheKeysSay)
{
    // The walk: the connected program's View menu, and the option window's rows.
    RunConnected("trigger View/Main/&Options\ndump " + (folder / "walk.dump").string() + "\n");
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const Walked walked = ParseWalk(ReadFile(folder / "walk.dump"));
    ASSERT_FALSE(walked.mapWindows.empty());
    ASSERT_FALSE(walked.tableWindows.empty());
    ASSERT_FALSE(walked.optionWindow.empty());
    const Definition& d = LoadDemo();
    const std::vector<Member> members = MembersOf(walked, d, *qyr::model::CurrentIniMap(), Demo());
    // Each member's kind: its name up to the item it is of.
    std::set<std::string> kinds;
    for (const Member& m : members)
        kinds.insert(m.name.substr(0, std::min(m.name.find(" of "), m.name.find(" row "))));
    EXPECT_EQ(kinds, (std::set<std::string>{"map cells", "X axis", "Y axis", "log map X axis",
                                            "log map Y axis", "table cells", "option window",
                                            "option group", "scalar list"}));

    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        if (m.prepare) {
            RunConnected("");
            m.prepare(Demo() / "registry.db");
        }
        fs::remove(folder / "case.dump");
        RunConnected(CaseSteps(m) + "dump " + (folder / "case.dump").string() + "\n", !m.prepare);
        const std::vector<std::string> resent =
            qyr::tests::ResentFrames(ReadFile(folder / "case.dump"));
        const Written written = WrittenTo(m, WritesLogged(resent));
        if (!resent.empty())
            std::cout << m.name << ": sent again by the link " << ::testing::PrintToString(resent)
                      << ", all writes "
                      << ::testing::PrintToString(WrittenTo(m, WritesLogged()).values) << "\n";
        EXPECT_TRUE(written.elsewhere.empty())
            << written.elsewhere.size() << " other cells written, the first at 0x" << std::hex
            << *written.elsewhere.begin();
        // The steps: minus, Ctrl+minus (ten times as far), minus then a click.
        const std::vector<double>& v = written.values;
        const double before = m.cell.Display(m.cell.raw);
        if (v.size() < 3) {
            ADD_FAILURE() << "the minus, Ctrl+minus and minus before a click each step once";
            continue;
        }
        EXPECT_LT(v[0], before);
        EXPECT_LT(v[1], v[0] - (before - v[0]) * 1.5) << "Ctrl+minus steps ten times as far";
        EXPECT_LT(v[2], v[1]);
        // The typed negatives, each written as typed or not at all.
        std::vector<double> typed;
        for (const double value : {-5.0, -6.0, -7.0})
            if (m.cell.Holds(value))
                typed.push_back(value);
        // A plus steps up from the last value written, and the digits typed next retype the
        // value, never join the stepped one.
        const std::size_t stepped = 3 + typed.size();
        const std::size_t retyped = m.cell.Holds(8.0) ? 1 : 0;
        const std::size_t follow = m.follows ? 1 : 0;
        if (v.size() != stepped + 1 + retyped + follow) {
            // With the ECU's own lines of the cell's writes (time, frame, answer): a frame sent
            // again after a late answer is the link's resend, one sent twice at once is not.
            ADD_FAILURE() << v.size() << " writes: a step before a sign, or one missing"
                          << ::testing::PrintToString(v) << "\n"
                          << CellWritesLogged(m.cell.address)
                          << "sent again by the link: " << ::testing::PrintToString(resent);
            continue;
        }
        for (std::size_t i = 0; i < typed.size(); ++i)
            EXPECT_NEAR(v[3 + i], typed[i], 1e-3);
        EXPECT_GT(v[stepped], v[stepped - 1]);
        if (retyped)
            EXPECT_NEAR(v[stepped + 1], 8.0, 1e-3) << "digits after a step retype the value";
        if (m.follows) {
            EXPECT_LT(v.back(), v[v.size() - 2]) << "the held minus steps the cell it was on";
        }
    }
}

// The option window's editor on a signed option, connected: a minus typed before digits is the
// value's sign over a value shown or a text selected whole, and Ctrl+Z and Ctrl+Shift+Z in the
// editor undo and redo the last write as Edit > Undo and Redo do, each reaching the ECU.
TEST_F(EcuKeysRun, OptionWindowTakesATypedSignAndItsEditorUndoesAsEditUndo)
{
    RunConnected("trigger View/Main/&Options\ndump " + (folder / "walk.dump").string() + "\n");
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const Walked walked = ParseWalk(ReadFile(folder / "walk.dump"));
    const Definition& d = LoadDemo();
    const auto row = std::find(walked.optionRows.begin(), walked.optionRows.end(),
                               std::string("Log Switch Input"));
    ASSERT_NE(row, walked.optionRows.end());
    const auto* option = d.GetOption(qyr::model::OptionIndexByName(d, "Log Switch Input"));
    ASSERT_TRUE(option && option->IsSigned());
    const std::string go = "type VEditBox " + Repeat("\\{PgUp}", 20) +
                           Repeat("\\{Down}", int(std::distance(walked.optionRows.begin(), row)));
    RunConnected("trigger View/Main/&Options\n" + go + "-5\\n\n" +
                 "type VEditBox \\{Ctrl+Z}\nwait 300\n" +       // 0 again
                 "type VEditBox \\{Ctrl+Shift+Z}\nwait 300\n" + // -5 again
                 "type VEditBox \\{Ctrl+A}-100\\n\nwait 300\n" + go + "-15\\n\nwait 300\n");
    std::vector<int> written;
    for (const ByteWrite& w : WritesLogged())
        if (w.address == CellAddress(*option, 0))
            written.push_back(w.value >= 128 ? w.value - 256 : w.value);
    EXPECT_EQ(written, (std::vector<int>{-5, 0, -5, -100, -15}));
}

// A copy of the tuned demo's Launch RPM into the ECU leaves the compare window's list and Edit >
// Undo brings it back as the ECU is written back; so does the Options category, gone with its
// last row copied, when that copy is undone.
TEST_F(EcuKeysRun, UndoOfACompareCopyOnTheEcuBringsTheRowAndItsCategoryBack)
{
    const auto dump = [&](const char* name) { return "dump " + (folder / name).string() + "\n"; };
    RunConnected("trigger &File/Co&mpare...\nfile " +
                 (Demo() / "M4Sport-tuned.V2.10.cal").string() +
                 "\ntype StringGrid \\{Down}\nclick CopyButton 5 5\n" + dump("copied") +
                 "trigger &Edit/&Undo\n" + dump("undone") +
                 // Every row of Options copied, one at a time, the last one leaving the list.
                 "click CopyButton 5 5\nclick CopyButton 5 5\nclick CopyButton 5 5\n" +
                 dump("emptied") + "trigger &Edit/&Undo\n" + dump("restored"));
    const auto lines = [&](const char* name) {
        std::vector<std::string> kept;
        std::istringstream in(ReadFile(folder / name));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("difference|entry|", 0) == 0 || line.rfind("difference|row|", 0) == 0)
                kept.push_back(line);
        return kept;
    };
    const std::string options = "difference|entry|Options";
    const std::string launch = "difference|row|Launch RPM|4200|4000|rpm";
    const auto has = [](const std::vector<std::string>& in, const std::string& line) {
        return std::find(in.begin(), in.end(), line) != in.end();
    };
    EXPECT_FALSE(has(lines("copied"), launch));
    EXPECT_TRUE(has(lines("undone"), launch));
    EXPECT_TRUE(has(lines("undone"), options));
    EXPECT_FALSE(has(lines("emptied"), options));
    EXPECT_TRUE(has(lines("restored"), options)) << "the files differ in Options again";
    // The ECU was written the tuned value and then its own back.
    std::vector<int> launchWritten;
    std::map<int, int> bytes;
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const Definition& d = LoadDemo();
    const auto* rpm = d.GetOption(qyr::model::OptionIndexByName(d, "Launch RPM"));
    ASSERT_TRUE(rpm && rpm->IsWord());
    const int at = CellAddress(*rpm, 0);
    for (const ByteWrite& w : WritesLogged()) {
        if (w.address != at && w.address != at + 1)
            continue;
        bytes[w.address] = w.value;
        if (bytes.size() == 2 && w.address == at)
            launchWritten.push_back(bytes[at] * 256 + bytes[at + 1]);
    }
    EXPECT_EQ(launchWritten, (std::vector<int>{4200, 4000, 4200}));
}

// Set password's Tab goes from the new password's box to "Type it again" and then to Ok: a
// password typed, tabbed and typed again is taken, and the ECU is sent it.
TEST_F(EcuKeysRun, SetPasswordTabGoesToTheSecondBoxThenToOk)
{
    RunConnected("trigger &ECU/Set passwo&rd...\nduring TPasswordForm\n"
                 "type PwdEdit abc\\tabc\\t\\n\nbox No\nwait 500\n");
    std::vector<std::string> texts;
    for (const auto& box : LogLines("box"))
        texts.push_back(box.size() > 2 ? box[2] : "");
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front().find("as the default"), std::string::npos) << texts.front() << "\n"
                                                                       << ReadFile(folder / "log");
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const Definition& d = LoadDemo();
    std::string sent;
    for (const ByteWrite& w : WritesLogged())
        for (int i = 0; i < 3; ++i)
            if (w.address == d.PasswordAddress(i).Address())
                sent += char(w.value);
    EXPECT_EQ(sent, "abc");
}

namespace {

// The Lambda Log's gathered value at each site of a calibration file, on the demo definition.
std::map<std::pair<int, int>, float> LambdaLogValues(const fs::path& definition,
                                                     const fs::path& calibration)
{
    using namespace qyr::model;
    std::map<std::pair<int, int>, float> values;
    SetUiThread();
    CreateCurrentDefinition();
    EXPECT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()));
    CreateCurrentImage();
    EXPECT_TRUE(ReadVelmoraCal(*CurrentIniMap(), calibration.string()));
    for (int i = 0; i < CurrentIni()->LogCount(); ++i) {
        const Log* log = CurrentIni()->GetLog(i);
        const auto* map = CurrentIni()->GetMap(log->MapIndex());
        if (log->Name() != "Lambda Log" || !map)
            continue;
        for (int x = 0; x < map->XCount(); ++x)
            for (int y = 0; y < map->YCount(); ++y) {
                float value = 0, weight = 0;
                int state = 0;
                if (CurrentIniMap()->GetLogCell(i, unsigned(x), unsigned(y), value, weight,
                                                &state) &&
                    weight > 0)
                    values[{x, y}] = value;
            }
    }
    ReleaseCurrentCalibration();
    return values;
}

} // namespace

// The log map window, connected: a minus pressed on a gathered site and held while Follow ECU,
// ticked, moves the cursor to the engine's site steps the site it was pressed on, not the
// engine's.
TEST_F(EcuKeysRun, LogMapMinusHeldWhileFollowMovesTheCursorStepsTheSitePressed)
{
    RunConnected("");
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const auto before = LambdaLogValues(folder / "start.zin", folder / "start.cal");
    ASSERT_FALSE(before.empty());
    // The leftmost gathered site, its top one: the engine, held at 3000 rpm, is far to its right.
    const auto pressed = std::min_element(before.begin(), before.end(), [](auto& a, auto& b) {
        return a.first.first != b.first.first ? a.first.first < b.first.first
                                              : a.first.second > b.first.second;
    });
    const int x = pressed->first.first, y = pressed->first.second;
    const int rows = 16;
    const fs::path saved = Demo() / "program" / "Calibrations" / "Stepped.V2.10.cal";
    RunConnected(
        "trigger Configure/Menu/Edit...\n"
        "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
        "AddSelection=click Ok\ntrigger Menu/Lambda Log log/Log\ntype MapGrid \\{Ctrl+Home}" +
        Repeat("\\{Down}", rows - 1 - y) + Repeat("\\{Right}", x) +
        "-\nclick FollowBox 5 5\nwait 800\ntrigger File/Save As...\nfile " + saved.string() + "\n");
    ASSERT_TRUE(fs::exists(saved)) << ReadFile(folder / "log");
    const auto after = LambdaLogValues(folder / "start.zin", saved);
    ASSERT_TRUE(after.count({x, y}));
    EXPECT_LT(after.at({x, y}), pressed->second) << "the site pressed was stepped";
}

// Connected from the start question, no calibration was open before: a file of the ECU's own
// type and version is compared as the same ECU's, and Edit > Undo of a copy brings back what
// the copy took out of the list: a row other than the first, and a whole table's entry.
TEST_F(EcuKeysRun, UndoOfACompareCopyWhenConnectedAtTheStartBringsTheRowAndTheEntryBack)
{
    const auto dump = [&](const char* name) { return "dump " + (folder / name).string() + "\n"; };
    RunConnected("trigger &File/Co&mpare...\nfile " +
                     (Demo() / "M4Sport-tuned.V2.10.cal").string() + "\n" + dump("opened") +
                     // Launch RPM, the second row.
                     "type StringGrid \\{Down}\nclick CopyButton 5 5\n" + dump("copied") +
                     "trigger &Edit/&Undo\n" + dump("undone") +
                     // Every row of the table at once: its entry leaves the list.
                     "type ComboBox \\{Down}\ntype StringGrid \\{Shift+Down}\\{Shift+Down}"
                     "\\{Shift+Down}\nclick CopyButton 5 5\n" +
                     dump("tableCopied") + "trigger &Edit/&Undo\n" + dump("tableUndone"),
                 true,
                 "form TStartForm OK\nform TWarnForm OK\nlet TConnectForm\n"
                 "gone TBkgndForm 180000\n");
    const auto lines = [&](const char* name) {
        std::set<std::string> kept;
        std::istringstream in(ReadFile(folder / name));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("difference|", 0) == 0 || line.rfind("crossversion|", 0) == 0)
                kept.insert(line);
        return kept;
    };
    const std::string launch = "difference|row|Launch RPM|4200|4000|rpm";
    const std::string warmup = "difference|entry|Warmup Enrichment table";
    const auto opened = lines("opened");
    ASSERT_TRUE(opened.count("difference|entry|Options")) << ReadFile(folder / "opened");
    EXPECT_TRUE(opened.count(launch));
    EXPECT_TRUE(opened.count(warmup));
    EXPECT_FALSE(lines("copied").count(launch)) << ReadFile(folder / "copied");
    EXPECT_EQ(lines("undone"), opened) << ReadFile(folder / "undone");
    EXPECT_FALSE(lines("tableCopied").count(warmup)) << ReadFile(folder / "tableCopied");
    EXPECT_TRUE(lines("tableUndone").count(warmup)) << ReadFile(folder / "tableUndone");
}

namespace {

// A cell that typed sequences write: where it lies, the raw values typed ones are drawn from,
// and how a saved calibration's image holds it.
struct Spot
{
    const Item* item = nullptr;
    int address = -1;
    int lo = 0;
    int hi = 0;
    std::function<bool(const qyr::model::IniMap<qyr::model::Stdcom>&, int&)> read;
};

// What a member's sequences are typed on: its cell first, the cell the next key takes the cursor
// to and the cell its click lands on where it has them, and what else its keys may do there.
struct Course
{
    std::vector<Spot> spots;
    int start = 0;       // the spot typed first
    std::string nextKey; // "\\{Right}": to spots[next]
    int next = -1;
    int clicked = -1;
    std::string clickAt;     // where the click lands, where not the member's own click
    bool advances = false;   // Return takes the cursor on to the next spot
    std::string select;      // what selects a box's text whole, so that digits retype it
    bool escapes = false;    // Escape leaves a value typed into the cell's editor unwritten
    bool heldMinus = false;  // a held minus steps the cell
    bool nextEnters = false; // the next key leaves the value typed, written as Return does
    bool clickFirst = false; // the click comes before the next key
};

// The middle of an item's range, raw, lowest first.
std::pair<int, int> MiddleRange(const Item& item)
{
    int lo = item.ValueToRaw(item.MinValue()), hi = item.ValueToRaw(item.MaxValue());
    if (lo > hi)
        std::swap(lo, hi);
    const int margin = (hi - lo) / 10;
    return {lo + margin, hi - margin};
}

Spot MapSpot(const qyr::model::Map<qyr::model::Stdcom>& map, int x, int mapRow)
{
    const auto [lo, hi] = MiddleRange(map);
    return {&map, CellAddress(map, x * map.YCount() + mapRow), lo, hi,
            [&map, x, mapRow](const qyr::model::IniMap<qyr::model::Stdcom>& image, int& raw) {
                return image.ReadMapCell(map, unsigned(x), unsigned(mapRow), raw);
            }};
}

Spot TableSpot(const qyr::model::Table<qyr::model::Stdcom>& table, int n)
{
    const auto [lo, hi] = MiddleRange(table);
    return {&table, CellAddress(table, n), lo, hi,
            [&table, n](const qyr::model::IniMap<qyr::model::Stdcom>& image, int& raw) {
                return image.ReadTableCell(table, unsigned(n), raw);
            }};
}

// An option a typed value can go to: a number of its own, not a list's entry or a bit.
const qyr::model::Option<qyr::model::Stdcom>* TypedOption(const Definition& d,
                                                          const std::string& name)
{
    const auto* option = d.GetOption(qyr::model::OptionIndexByName(d, name));
    return option && !option->IsReadOnly() && !option->IsBitField() && !option->HasOptionList()
               ? option
               : nullptr;
}

Spot OptionSpot(const qyr::model::Option<qyr::model::Stdcom>& option)
{
    const auto [lo, hi] = MiddleRange(option);
    return {&option, CellAddress(option, 0), lo, hi,
            [&option](const qyr::model::IniMap<qyr::model::Stdcom>& image, int& raw) {
                return image.ReadOption(option, raw);
            }};
}

// The course of a member the table types into, or none for a member it leaves out.
std::optional<Course> CourseOf(const Member& m, const Definition& d, const Walked& walked,
                               const qyr::model::IniMap<qyr::model::Stdcom>& image)
{
    using namespace qyr::model;
    Course course;
    const std::string kind = m.name.substr(0, std::min(m.name.find(" of "), m.name.find(" row ")));
    if (kind == "map cells") {
        // From grid cell (1, 1), right to (2, 1); the click lands on (0, 0), the top row.
        const auto& map = static_cast<const Map<Stdcom>&>(*m.cell.item);
        const int rows = map.YCount();
        course.spots = {MapSpot(map, 1, rows - 2), MapSpot(map, 2, rows - 2),
                        MapSpot(map, 0, rows - 1)};
        course.nextKey = "\\{Right}";
        course.next = 1;
        course.clicked = 2;
        course.escapes = course.heldMinus = true;
        return course;
    }
    if (kind == "table cells") {
        const auto& table = static_cast<const Table<Stdcom>&>(*m.cell.item);
        course.spots = {TableSpot(table, 1), TableSpot(table, 2), TableSpot(table, 0)};
        course.nextKey = "\\{Right}";
        course.next = 1;
        course.clicked = 2;
        course.escapes = course.heldMinus = true;
        return course;
    }
    if (kind == "option window" || kind == "option group") {
        const std::string row = m.name.substr(m.name.find(" row ") + 5);
        const auto* option = TypedOption(d, row);
        if (!option)
            return std::nullopt;
        course.spots = {OptionSpot(*option)};
        course.select = "\\{Ctrl+A}";
        if (kind == "option window") {
            // A click on the value of the row above, then back to the member's row by Down.
            // The click is given first: its place is taken from the editor when it is given,
            // as a user aims at the row where it is; given after a key that moves the editor
            // while that key is still held back, it would land a row off, as a user's click
            // would aimed at the editor's place then.
            const auto at = std::find(walked.optionRows.begin(), walked.optionRows.end(), row);
            if (at == walked.optionRows.begin())
                return course;
            if (const auto* above = TypedOption(d, *std::prev(at))) {
                course.spots.push_back(OptionSpot(*above));
                course.clickAt = "VEditBox 20 -8";
                course.clicked = 1;
                course.clickFirst = true;
                course.nextKey = "\\{Down}" + course.select;
                course.next = 0;
            }
            return course;
        }
        // The group's second box, by Tab; then a click back on the first.
        const auto at = std::find(walked.optionRows.begin(), walked.optionRows.end(), row);
        const std::string other = walked.optionRows[std::min<std::size_t>(
            std::size_t(std::distance(walked.optionRows.begin(), at)) + 1,
            walked.optionRows.size() - 1)];
        if (const auto* second = TypedOption(d, other); second && second != option) {
            course.spots.push_back(OptionSpot(*second));
            course.nextKey = "\\t" + course.select;
            course.next = 1;
            course.nextEnters = true;
            course.clickAt = "OptionEdit0 5 5";
            course.clicked = 0;
        }
        return course;
    }
    if (kind == "log map X axis") {
        // Return there takes the cursor on to the next site: a value a site, from the member's;
        // then a click on the first site, and on from there.
        const auto& axis = static_cast<const Table<Stdcom>&>(*m.cell.item);
        int at = 0;
        while (at < axis.Count() && CellAddress(axis, at) != m.cell.address)
            ++at;
        for (int n = 0; n < std::min(at + 5, int(axis.Count())); ++n)
            course.spots.push_back(TableSpot(axis, n));
        course.start = at;
        course.advances = true;
        course.escapes = true;
        course.clicked = 0;
        return course;
    }
    return std::nullopt;
}

// A sequence typed on a course, and the values it writes: each (spot, raw) in order.
struct Sequence
{
    std::string keys;
    std::vector<std::pair<int, int>> writes;
    int heldOn = -1; // the spot a held minus steps last, if one is held
    int heldPresses = 0;
};

// A value of the spot as typed: its text with the sign typed after the first digit, as a
// typist does who opens the cell with the digit.
std::string TypedText(const Item& item, int raw)
{
    std::string text = item.ValueText(raw);
    if (!text.empty() && text[0] == '-')
        text = text.substr(1) + "-";
    return text;
}

Sequence Generate(const Course& course, std::mt19937& random)
{
    Sequence sequence;
    std::map<int, int> held; // what each spot holds as typed so far
    int at = course.start;
    const auto draw = [&](int spot) {
        const Spot& s = course.spots[size_t(spot)];
        std::uniform_int_distribution<int> pick(s.lo, s.hi);
        for (int tries = 0;; ++tries) {
            const int raw = s.item->NormaliseRaw(pick(random));
            const std::string text = s.item->ValueText(raw);
            // A value written as typed, with a point where the item shows one and a minus
            // where it holds one; not what the cell holds already.
            const bool differs = !held.count(spot) || held[spot] != raw;
            const bool wanted =
                tries > 200 ||
                ((text.find('.') != std::string::npos || !s.item->ShowsDecimals()) &&
                 (text[0] == '-' || s.item->MinValue() >= 0 || pick(random) % 2 == 0));
            if (differs && wanted &&
                s.item->NormaliseRaw(s.item->ValueToRaw(std::stof(text))) == raw)
                return raw;
        }
    };
    const auto type = [&](int& spot) {
        const int raw = draw(spot);
        sequence.keys += TypedText(*course.spots[size_t(spot)].item, raw) + "\\n";
        sequence.writes.push_back({spot, raw});
        held[spot] = raw;
        if (course.advances)
            spot = std::min(spot + 1, int(course.spots.size()) - 1);
    };
    std::uniform_int_distribution<int> count(1, 3);
    sequence.keys += course.select;
    for (int n = count(random); n > 0; --n)
        type(at);
    if (course.escapes) {
        // A value typed and then let go: nothing written.
        sequence.keys += TypedText(*course.spots[0].item, draw(at)) + "\\e";
        type(at);
    }
    const auto next = [&] {
        if (course.next < 0)
            return;
        // Where the next key takes the value typed, the last one is left by it, half the time.
        if (course.nextEnters && sequence.keys.size() >= 2 &&
            sequence.keys.compare(sequence.keys.size() - 2, 2, "\\n") == 0 && random() % 2 == 0)
            sequence.keys.resize(sequence.keys.size() - 2);
        sequence.keys += course.nextKey;
        at = course.next;
        for (int n = count(random); n > 0; --n)
            type(at);
    };
    const auto click = [&] {
        if (course.clicked < 0)
            return;
        // The click comes at once after the last Return, while its write waits.
        sequence.keys += "\\[" + std::string() + "%CLICK%]" + course.select;
        at = course.clicked;
        for (int n = count(random); n > 0; --n)
            type(at);
    };
    if (course.clickFirst) {
        click();
        next();
    } else {
        next();
        click();
    }
    if (course.heldMinus) {
        sequence.heldOn = at;
        sequence.heldPresses = 6;
        sequence.keys += "\\(- " + std::to_string(sequence.heldPresses) + ")";
    }
    return sequence;
}

// The values the ECU was asked to write to the course's spots, in order (a word's once its
// address byte came, after the byte at address + 1), and how many writes went elsewhere in the
// member's item.
std::vector<std::pair<int, int>> SpotWrites(const Course& course, const Member& m,
                                            const std::vector<ByteWrite>& writes, int& elsewhere)
{
    std::vector<std::pair<int, int>> found;
    std::map<int, int> low;
    elsewhere = 0;
    for (const ByteWrite& w : writes) {
        bool taken = false;
        for (std::size_t i = 0; i < course.spots.size() && !taken; ++i) {
            const Spot& s = course.spots[i];
            if (s.item->IsWord() && w.address == s.address + 1) {
                low[s.address] = w.value;
                taken = true;
            } else if (w.address == s.address) {
                const int raw = s.item->IsWord() ? w.value * 256 + low[s.address] : w.value;
                found.push_back({int(i), s.item->NormaliseRaw(raw)});
                taken = true;
            }
        }
        if (!taken && m.item.count(w.address))
            ++elsewhere;
    }
    return found;
}

} // namespace

// Sequences typed into the running program at a typist's pace and faster, generated for every grid
// and box that writes to the ECU on a key, on a line that answers at once and on one whose ECU
// takes its time over each write: values with points and minus signs each ended with Return,
// one typed and let go with Escape, the next cell's key, a click on another cell, a held minus.
// The ECU is asked to write exactly the values typed, at the cells typed, in order, once; the
// held minus steps its cell no more often than it was pressed; and the calibration then saved
// holds what was written. QYR_KEYS_TABLE=full types every member at every pace on every line; the
// default is a few of them.
TEST_F(EcuKeysRun, TypedSequencesReachTheEcuAsTypedAtAnyPaceOnAnyLine)
{
    RunConnected("trigger View/Main/&Options\ndump " + (folder / "walk.dump").string() + "\n");
    fs::copy_file(Demo() / qyr::samples::DemoDefinitionName, folder / "start.zin");
    fs::copy_file(Demo() / qyr::samples::DemoCalibrationName, folder / "start.cal");
    const Walked walked = ParseWalk(ReadFile(folder / "walk.dump"));
    const Definition& d = LoadDemo();
    const std::vector<Member> members = MembersOf(walked, d, *qyr::model::CurrentIniMap(), Demo());
    struct Run
    {
        const Member* member;
        Course course;
        int gap;
        int delay;
    };
    std::vector<Run> runs;
    const char* table = std::getenv("QYR_KEYS_TABLE");
    const bool full = table && std::string(table) == "full";
    std::set<std::string> kinds;
    for (const Member& m : members) {
        const auto course = CourseOf(m, d, walked, *qyr::model::CurrentIniMap());
        if (!course)
            continue;
        kinds.insert(m.name.substr(0, std::min(m.name.find(" of "), m.name.find(" row "))));
        if (full) {
            for (const int gap : {1, 4, 8, 15, 25, 40})
                for (const int delay : {0, 10, 30, 60})
                    runs.push_back({&m, *course, gap, delay});
        } else {
            // A few: each member once, at a pace and on a line of its own.
            const int n = int(runs.size());
            runs.push_back({&m, *course, std::vector<int>{4, 8, 1, 15, 25}[size_t(n % 5)],
                            std::vector<int>{30, 0, 60, 10}[size_t(n % 4)]});
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"map cells", "table cells", "option window",
                                            "option group", "log map X axis"}));
    const fs::path saved = Demo() / "program" / "Calibrations" / "Typed.V2.10.cal";
    int passed = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const Member& m = *run.member;
        const std::string name = m.name + ", " + std::to_string(run.gap) + " ms a key, writes " +
                                 std::to_string(run.delay) + " ms";
        SCOPED_TRACE(name);
        if (const char* only = std::getenv("QYR_KEYS_ONLY");
            only && name.find(only) == std::string::npos)
            continue;
        std::mt19937 random(unsigned(r * 7919 + unsigned(run.gap) * 31 + unsigned(run.delay)));
        Sequence sequence = Generate(run.course, random);
        const std::size_t click = sequence.keys.find("%CLICK%");
        if (click != std::string::npos)
            sequence.keys.replace(click, 7,
                                  run.course.clickAt.empty() ? m.clickAt : run.course.clickAt);
        simOptions = run.delay > 0 ? " --write-delay " + std::to_string(run.delay) : "";
        if (m.prepare) {
            RunConnected("");
            m.prepare(Demo() / "registry.db");
        }
        fs::remove(folder / "case.dump");
        const std::string go = m.toCell.empty() ? "" : "type " + m.widget + " " + m.toCell + "\n";
        RunConnected(m.open + go + "keys " + std::to_string(run.gap) + " " + m.widget + " " +
                         sequence.keys + "\nwait " + std::to_string(1000 + 20 * run.delay) +
                         "\ndump " + (folder / "case.dump").string() +
                         "\ntrigger File/Save As...\nfile " + saved.string() + "\n",
                     !m.prepare);
        const std::string dump = ReadFile(folder / "case.dump");
        int elsewhere = 0;
        const auto written =
            SpotWrites(run.course, m, WritesLogged(qyr::tests::ResentFrames(dump)), elsewhere);
        std::vector<std::string> faults;
        if (dump.find("comms|lost|") != std::string::npos)
            faults.push_back("the ECU was shown lost");
        if (elsewhere > 0)
            faults.push_back(std::to_string(elsewhere) + " writes to other cells");
        const std::size_t typed = sequence.writes.size();
        const bool asTyped =
            written.size() >= typed &&
            std::equal(sequence.writes.begin(), sequence.writes.end(), written.begin());
        if (!asTyped)
            faults.push_back("typed " + ::testing::PrintToString(sequence.writes) + ", written " +
                             ::testing::PrintToString(written));
        // The held minus: steps of its cell, each below the one before, no more than pressed.
        std::map<int, int> last;
        for (const auto& [spot, raw] : sequence.writes)
            last[spot] = raw;
        if (asTyped) {
            const std::size_t steps = written.size() - typed;
            if (sequence.heldOn < 0 ? steps != 0
                                    : steps < 1 || steps > std::size_t(sequence.heldPresses))
                faults.push_back(std::to_string(steps) + " writes after the typed ones");
            for (std::size_t i = typed; i < written.size(); ++i) {
                if (written[i].first != sequence.heldOn ||
                    written[i].second >= last[sequence.heldOn])
                    faults.push_back("a held minus wrote " + ::testing::PrintToString(written[i]));
                last[written[i].first] = written[i].second;
            }
        }
        // What the program saved holds what was written.
        if (faults.empty()) {
            using namespace qyr::model;
            CreateCurrentImage();
            if (!fs::exists(saved) || !ReadVelmoraCal(*CurrentIniMap(), saved.string())) {
                faults.push_back("no calibration saved");
            } else {
                for (const auto& [spot, raw] : last) {
                    int held = 0;
                    if (!run.course.spots[size_t(spot)].read(*CurrentIniMap(), held) ||
                        run.course.spots[size_t(spot)].item->NormaliseRaw(held) != raw)
                        faults.push_back("spot " + std::to_string(spot) + " saved as " +
                                         std::to_string(held) + ", written " + std::to_string(raw));
                }
            }
            fs::remove(saved);
        }
        std::cout << "keys table|" << m.name << "|" << run.gap << "|" << run.delay << "|"
                  << (faults.empty() ? "pass" : "FAIL") << "\n";
        if (faults.empty())
            ++passed;
        for (const std::string& fault : faults)
            ADD_FAILURE() << fault << "\nkeys: " << sequence.keys;
        if (!faults.empty()) {
            std::cout << "  resent: " << ::testing::PrintToString(qyr::tests::ResentFrames(dump))
                      << "\n";
            for (const Spot& spot : run.course.spots)
                std::cout << CellWritesLogged(spot.address);
        }
        if (!faults.empty())
            for (const auto& line : LogLines("box"))
                std::cout << "  " << ::testing::PrintToString(line) << "\n";
        if (!faults.empty())
            for (const auto& line : LogLines("error"))
                std::cout << "  " << ::testing::PrintToString(line) << "\n";
    }
    std::cout << "keys table: " << passed << " of " << runs.size() << " passed\n";
}
