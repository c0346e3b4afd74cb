#pragma once

// A small current calibration built in code, and recording stand-ins for every window the
// write and refresh services reach. The stand-ins log each call as "<window>.<operation>" in
// one list, so a test sees which windows were refreshed and in which order.
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/IniFixture.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qyr::model;

namespace writes {

using fixture::Byte;
using fixture::Word;

using CallLog = std::vector<std::string>;

// The current definition and image, built from the items given; released at the end.
class Calibration
{
public:
    // A copy would release the same current calibration a second time in its destructor.
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;
    // Sets up region 0 as the only region, 256 bytes from offset 0. An address low part therefore
    // doubles as an index into the region data, and an item placed in another region can be
    // written nowhere.
    Calibration()
    {
        CreateCurrentDefinition();
        d = CurrentIni();
        d->SetEcuType("ECU TEST");
        d->SetRegionCount(1);
        d->SetRegion(0, fixture::MakeRegion(0, 0, 256));
    }
    // Releases whatever calibration is current, so two of these objects should not be alive
    // together.
    ~Calibration() { ReleaseCurrentCalibration(); }

    Option<Stdcom>& AddOption(std::unique_ptr<Option<Stdcom>> o)
    {
        return Add(o, &Ini<Stdcom>::OptionCount, &Ini<Stdcom>::SetOptionCount,
                   &Ini<Stdcom>::SetOption);
    }
    // Items are numbered in the order they are added, from 0. A mask of 0 gives a plain value,
    // while a nonzero mask makes the item a bit field whose other bits are kept on a write.
    Option<Stdcom>& AddOption(const std::string& name, const Stdcom& at, uint32_t mask = 0)
    {
        return AddOption(fixture::MakeOption(name, at, mask));
    }
    Table<Stdcom>& AddTable(std::unique_ptr<Table<Stdcom>> t)
    {
        return Add(t, &Ini<Stdcom>::TableCount, &Ini<Stdcom>::SetTableCount,
                   &Ini<Stdcom>::SetTable);
    }
    Table<Stdcom>& AddTable(const std::string& name, const Stdcom& at, int count, uint32_t mask = 0)
    {
        return AddTable(fixture::MakeTable(name, at, count, mask));
    }
    Map<Stdcom>& AddMap(std::unique_ptr<Map<Stdcom>> m)
    {
        return Add(m, &Ini<Stdcom>::MapCount, &Ini<Stdcom>::SetMapCount, &Ini<Stdcom>::SetMap);
    }
    Map<Stdcom>& AddMap(const std::string& name, const Stdcom& at, int x, int y, uint32_t mask = 0)
    {
        return AddMap(fixture::MakeMap(name, at, x, y, mask));
    }
    Param<Stdcom>& AddParam(const std::string& name)
    {
        auto p = fixture::MakeParam(name);
        return Add(p, &Ini<Stdcom>::ParamCount, &Ini<Stdcom>::SetParamCount,
                   &Ini<Stdcom>::SetParam);
    }
    User& AddUser(std::unique_ptr<User> u)
    {
        return Add(u, &Ini<Stdcom>::UserCount, &Ini<Stdcom>::SetUserCount, &Ini<Stdcom>::SetUser);
    }
    // A fixed scalar, disabled until applied.
    User& AddUser(const std::string& name, float multiplier = 1.0f, float offset = 0.0f)
    {
        return AddUser(std::make_unique<User>(name, "u", multiplier, offset, 0, 0, 0));
    }
    // A variable scalar whose multiplier (and offset, when given) come from options.
    User& AddVariableUser(const std::string& name, int multSource, int offsetSource = -1)
    {
        // Starts as multiplier 1 and offset 0, values that remain until a source option is
        // written.
        auto u = std::make_unique<User>(name, "v", 1.0f, 0.0f, 0, 0, 0);
        u->SetVariable(1);
        // Sources are option indexes, so 0 is a real source and only a negative one means none.
        // With (-1, 1) the multiplier stays fixed and the offset follows option 1.
        if (multSource >= 0) {
            u->SetVariableMultiplier(1);
            u->SetMultSource(multSource);
        }
        if (offsetSource >= 0) {
            u->SetVariableOffset(1);
            u->SetOffsetSource(offsetSource);
        }
        return AddUser(std::move(u));
    }
    Log& AddLog(int mapIndex)
    {
        auto l = fixture::MakeLog("Log", mapIndex, false);
        return Add(l, &Ini<Stdcom>::LogCount, &Ini<Stdcom>::SetLogCount, &Ini<Stdcom>::SetLog);
    }

    // Shows the item's values through scalar i.
    void Link(ComType<Stdcom>& item, int i)
    {
        // The item keeps both the index and the pointer, so scalar i must have been added before
        // this call.
        item.SetUserIndex(int16_t(i));
        item.SetUser(d->GetUser(i));
    }

    // The image, made on first use once the items are in place.
    IniMap<Stdcom>& Image()
    {
        // The byte, state and undo helpers below come through here too, so the first of them to be
        // called makes the image.
        if (!CurrentIniMap())
            CreateCurrentImage();
        return *CurrentIniMap();
    }
    uint8_t ByteAt(int low) { return Image().RegionData(0)[std::size_t(low)]; }
    // States are held in a separate array with one entry per byte, under the same index as the
    // data.
    uint8_t StateAt(int low) { return Image().RegionStates(0)[std::size_t(low)]; }
    // Writes past the services, so it sets up a stored value without touching the cell state or
    // the undo list.
    void SetByte(int low, uint8_t b) { Image().RegionData(0)[std::size_t(low)] = b; }
    // Counts changes, not steps: two steps holding 1 and 3 changes give 4.
    int UndoChanges()
    {
        const Undo& undo = Image().GetUndo();
        int n = 0;
        for (int32_t s = 0; s < undo.StepCount(); ++s)
            n += int(undo.Step(s)->Count());
        return n;
    }

    // Not owned here. It points at the current definition and is good until the destructor
    // releases that.
    Ini<Stdcom>* d;

private:
    // Appends through the member functions given, so one body serves the lists of options, tables,
    // maps, params, scalars and logs. With 2 items present the count is first raised to 3, and
    // then the item goes into index 2, a slot that exists only after the count was raised.
    template <class T, class Count, class SetCount, class Set>
    T& Add(std::unique_ptr<T>& item, Count count, SetCount setCount, Set set)
    {
        // Taken before the move. Moving a unique_ptr leaves the object where it is, so the
        // reference still holds afterwards.
        T& ref = *item;
        const int n = (d->*count)();
        (d->*setCount)(n + 1);
        (d->*set)(n, std::move(item));
        return ref;
    }
};

// One command the link window was given.
struct SentCommand
{
    std::string kind; // "option", "table", "map", "name", "raw"
    // The option, table or map number; it stays 0 for "name" and "raw".
    int index = 0;
    // The cell for a table and the position for a name. Only a map uses y as well.
    int x = 0;
    int y = 0;
    int raw = 0;
    // Stays 0 for options and name characters, whose calls pass no state.
    int state = 0;
    // Filled for "raw" only, the one kind that names a place instead of an item.
    Stdcom address;
};

// The link window as the write services see it: it queues what it is given and, when told
// the ECU answered, writes the value into the image as the real window does on
// WM_COMMANDDONE. It refuses items and cells outside the definition, as the real one does.
class RecordingLink : public LinkWindow
{
public:
    RecordingLink() : entry(CommsForm(), this) {}

    bool SendOption(int optionIndex, int raw) override
    {
        if (refuse || !CurrentIni()->GetOption(optionIndex))
            return false;
        return Queue({"option", optionIndex, 0, 0, raw, 0, {}});
    }
    bool SendTableCell(int tableIndex, int cell, int raw, int state) override
    {
        const Table<Stdcom>* t = CurrentIni()->GetTable(tableIndex);
        // Checks the cell against the table itself, so with 4 cells 0 to 3 are queued and 4 is
        // refused.
        if (refuse || !t || cell < 0 || cell >= t->Count())
            return false;
        return Queue({"table", tableIndex, cell, 0, raw, state, {}});
    }
    bool SendMapCell(int mapIndex, int x, int y, int raw, int state) override
    {
        const Map<Stdcom>* m = CurrentIni()->GetMap(mapIndex);
        if (refuse || !m || x < 0 || x >= m->XCount() || y < 0 || y >= m->YCount())
            return false;
        return Queue({"map", mapIndex, x, y, raw, state, {}});
    }
    bool SendCalNameChar(int position, char character) override
    {
        if (refuse || position >= CurrentIni()->CalNameLength())
            return false;
        // The cast keeps the raw value within 0 to 255 even where char is signed; a character of
        // 0xE9 would otherwise arrive as -23.
        return Queue({"name", 0, position, 0, static_cast<uint8_t>(character), 0, {}});
    }
    bool SendRawValue(const Stdcom& address, int value, int state) override
    {
        if (refuse)
            return false;
        return Queue({"raw", 0, 0, 0, value, state, address});
    }
    // Only notes the code. It succeeds even while refuse is set, and nothing joins the queue.
    bool Program(int code) override
    {
        programmed.push_back(code);
        return true;
    }

    // Looks through the waiting commands, so a cell sent twice stays outstanding until both are
    // done.
    bool MapCellOutstanding(int mapIndex, int x, int y) const override
    {
        for (const SentCommand& c : queue)
            if (c.kind == "map" && c.index == mapIndex && c.x == x && c.y == y)
                return true;
        return false;
    }

    // The ECU reports the oldest command done.
    void CompleteNext()
    {
        // The queue must not be empty. The command is copied because pop_front destroys the
        // original, which is still needed below.
        const SentCommand c = queue.front();
        queue.pop_front();
        IniMap<Stdcom>& image = *CurrentIniMap();
        const Ini<Stdcom>& d = *CurrentIni();
        if (c.kind == "option")
            image.WriteOption(*d.GetOption(c.index), c.raw, c.index);
        else if (c.kind == "table")
            image.WriteTableCell(*d.GetTable(c.index), unsigned(c.x), c.raw, c.state, c.index);
        else if (c.kind == "map")
            image.WriteMapCell(*d.GetMap(c.index), unsigned(c.x), unsigned(c.y), c.raw, c.state,
                               c.index);
        else if (c.kind == "name")
            image.WriteCalNameByte(uint8_t(c.raw), c.x);
        else
            image.SetByteAndState(c.address, uint8_t(c.raw), uint8_t(c.state));
    }

    std::deque<SentCommand> queue;
    // The codes Program was called with, in order.
    std::vector<int> programmed;
    // While set, the Send calls return false and queue nothing; commands already waiting can still
    // be completed.
    bool refuse = false;

private:
    bool Queue(SentCommand c)
    {
        queue.push_back(c);
        return true;
    }

    // Declared last, so the queue is ready before the services can find this window, and the
    // window is out of its slot before the queue is destroyed.
    ViewRegistration<LinkWindow> entry;
};

class RecordingMainWindow : public MainWindowLink
{
public:
    RecordingMainWindow() : entry(MainFormLink(), this) {}
    // Keeps the names in call order, repeats included, so a test can count reports as well as
    // compare them.
    void OutputOptionWritten(const std::string& name) override { written.push_back(name); }
    std::vector<std::string> written;

private:
    ViewRegistration<MainWindowLink> entry;
};

// A recording window of any kind: logs "<name>.<operation>". Each enters its window table on
// construction and leaves it on destruction, as the real windows do.
class Recorder
{
public:
    // Keeps a reference to the log, which must outlive the recorder, and its own copy of the name.
    Recorder(CallLog& log, std::string name) : log(log), name(std::move(name)) {}

protected:
    void Record(const std::string& operation) { log.push_back(name + "." + operation); }
    void Record(const std::string& operation, int arg)
    {
        // With an argument the entry reads like "Group0.Option(3)".
        log.push_back(name + "." + operation + "(" + std::to_string(arg) + ")");
    }

private:
    CallLog& log;
    std::string name;
};

struct TableRec : Recorder, TableView
{
    TableRec(CallLog& log, std::string name, int i)
        : Recorder(log, std::move(name)), entry(TableForm(), i, this)
    {}
    void InvalidateTableGrid() override { Record("Grid"); }
    void Refresh() override { Record("Refresh"); }
    void Rebuild() override { Record("Rebuild"); }
    // Built after the Recorder base, so log and name are ready by the time the table gives this
    // window out. The other recorders follow the same pattern.
    ViewRegistration<TableView> entry;
};

struct TableGraphRec : Recorder, TableGraphView
{
    TableGraphRec(CallLog& log, std::string name, int i)
        : Recorder(log, std::move(name)), entry(TableGraphForm(), i, this)
    {}
    void Invalidate() override { Record("Invalidate"); }
    void Refresh() override { Record("Refresh"); }
    void Rebuild() override { Record("Rebuild"); }
    ViewRegistration<TableGraphView> entry;
};

struct MapRec : Recorder, MapView
{
    MapRec(CallLog& log, std::string name, int i)
        : Recorder(log, std::move(name)), entry(MapForm(), i, this)
    {}
    void InvalidateMapGrid() override { Record("Grid"); }
    void InvalidateXGrid() override { Record("XGrid"); }
    void InvalidateYGrid() override { Record("YGrid"); }
    void Rebuild() override { Record("Rebuild"); }
    void UpdateViewCaption() override { Record("Caption"); }
    void UpdateAxisTitles() override { Record("AxisTitles"); }
    qyr::os::WindowHandle LiveHandle() const override { return handle; }
    // LiveHandle returns this as it stands, so a test can choose what the window reports. It is 0
    // until set.
    qyr::os::WindowHandle handle = 0;
    ViewRegistration<MapView> entry;
};

struct MapGraphRec : Recorder, MapGraphView
{
    MapGraphRec(CallLog& log, std::string name, int i)
        : Recorder(log, std::move(name)), entry(MapGraphForm(), i, this)
    {}
    void InvalidateGraph() override { Record("Graph"); }
    void Rebuild() override { Record("Rebuild"); }
    void ViewChanged() override { Record("ViewChanged"); }
    qyr::os::WindowHandle LiveHandle() const override { return handle; }
    qyr::os::WindowHandle handle = 0;
    ViewRegistration<MapGraphView> entry;
};

struct MapSliceRec : Recorder, MapSliceView
{
    MapSliceRec(CallLog& log, std::string name, int i)
        : Recorder(log, std::move(name)), entry(MapSliceForm(), i, this)
    {}
    void Redraw() override { Record("Redraw"); }
    void Rebuild() override { Record("Rebuild"); }
    void ShowValueView() override { Record("ShowValueView"); }
    qyr::os::WindowHandle LiveHandle() const override { return handle; }
    qyr::os::WindowHandle handle = 0;
    ViewRegistration<MapSliceView> entry;
};

struct MapInfoRec : Recorder, MapEditEngine
{
    // The two answers are fixed by the test and are set before entry registers the object, so a
    // service never reads them unset.
    MapInfoRec(CallLog& log, std::string name, int i, bool fuel, int mspb)
        : Recorder(log, std::move(name)), fuel(fuel), mspb(mspb), entry(MapInfos(), i, this)
    {}
    bool IsFuelMap() const override { return fuel; }
    int MspbOption() const override { return mspb; }
    void OptionChanged(int option) override { Record("OptionChanged", option); }
    bool fuel;
    int mspb;
    ViewRegistration<MapEditEngine> entry;
};

struct LogRec : Recorder, LogMapView
{
    LogRec(CallLog& log, std::string name, int j)
        : Recorder(log, std::move(name)), entry(LogForms(), j, this)
    {}
    void InvalidateXGrid() override { Record("XGrid"); }
    void InvalidateYGrid() override { Record("YGrid"); }
    ViewRegistration<LogMapView> entry;
};

struct OptionRec : Recorder, OptionView
{
    OptionRec(CallLog& log, std::string name, std::function<void(int)> seen = {})
        : Recorder(log, std::move(name)), seen(std::move(seen)), entry(OptionForms(), this)
    {}
    void RefreshOption(int option) override
    {
        // The callback runs in the middle of the refresh and before the entry is logged, so a test
        // can look at the model at that moment. Calling an empty std::function would throw, hence
        // the check.
        if (seen)
            seen(option);
        Record("Option", option);
    }
    void RefreshUserScaled() override { Record("UserScaled"); }
    std::function<void(int)> seen;
    // Registers without an index: option windows form a list in order of construction, so several
    // can be open at once.
    ViewRegistration<OptionView> entry;
};

struct ScalarRec : Recorder, ScalarView
{
    ScalarRec(CallLog& log, std::string name)
        : Recorder(log, std::move(name)), entry(ScalarForms(), this)
    {}
    void RefreshScalar(int option) override { Record("Scalar", option); }
    void RefreshUserScaled() override { Record("UserScaled"); }
    ViewRegistration<ScalarView> entry;
};

struct ParamRec : Recorder, ParamView
{
    ParamRec(CallLog& log, std::string name)
        : Recorder(log, std::move(name)), entry(ParamForms(), this)
    {}
    void RefreshUserScaled() override { Record("UserScaled"); }
    ViewRegistration<ParamView> entry;
};

struct GroupRec : Recorder, OptionGroupView
{
    GroupRec(CallLog& log, std::string name, int slot)
        : Recorder(log, std::move(name)), entry(CustGenOPWnd(), slot, this)
    {}
    void RefreshOption(int option) override { Record("Option", option); }
    void RefreshAll() override { Record("All"); }
    ViewRegistration<OptionGroupView> entry;
};

// Opens recording windows in the window tables; they all close (and leave the tables) at the
// end.
class Windows
{
public:
    Windows() = default;
    // The recorders hold a reference to this object's log, so a copy would own windows that still
    // write into the first one's log.
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    void Table(int i) { Own<TableRec>("Table" + N(i), i); }
    void TableGraph(int i) { Own<TableGraphRec>("TableGraph" + N(i), i); }
    // The pointer lets a test set the handle. The window still belongs to this object and dies
    // with it.
    MapRec* Map(int i) { return Own<MapRec>("Map" + N(i), i); }
    MapGraphRec* MapGraph(int i) { return Own<MapGraphRec>("MapGraph" + N(i), i); }
    MapSliceRec* MapSlice(int i) { return Own<MapSliceRec>("MapSlice" + N(i), i); }
    // All three views of a map.
    void MapViews(int i)
    {
        Map(i);
        MapGraph(i);
        MapSlice(i);
    }
    void MapInfo(int i, bool fuel, int mspb) { Own<MapInfoRec>("MapInfo" + N(i), i, fuel, mspb); }
    void LogMap(int j) { Own<LogRec>("Log" + N(j), j); }
    void Option(const std::string& name, std::function<void(int)> seen = {})
    {
        Own<OptionRec>(name, std::move(seen));
    }
    void Scalar(const std::string& name) { Own<ScalarRec>(name); }
    void Param(const std::string& name) { Own<ParamRec>(name); }
    void Group(int slot) { Own<GroupRec>("Group" + N(slot), slot); }

    // Declared before owned, so the windows are destroyed first and the log they refer to is still
    // there.
    CallLog log;

private:
    static std::string N(int i) { return std::to_string(i); }
    // Makes a recorder of type T on the shared log and keeps it until the end. Extra arguments
    // follow the log and name into its constructor, so Table(0) builds a TableRec named "Table0"
    // for slot 0.
    template <class T, class... Args> T* Own(const std::string& name, Args&&... args)
    {
        auto w = std::make_unique<T>(log, name, std::forward<Args>(args)...);
        T* p = w.get();
        // A shared_ptr<void> remembers how to delete the type it was made from, so one vector can
        // hold unrelated window types and each still runs its own destructor and leaves its table.
        owned.push_back(std::shared_ptr<void>(std::move(w)));
        return p;
    }

    std::vector<std::shared_ptr<void>> owned;
};

} // namespace writes
