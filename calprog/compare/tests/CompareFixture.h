#pragma once

// Definitions built in code for the compare windows' tests, the main window and link windows
// as the windows see them.
#include "calprog/compare/TConvertForm.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"

#include <QListWidget>

#include <array>
#include <deque>
#include <memory>
#include <string>

namespace comparefixture {

using fixture::Byte;
using fixture::Word;

// A region with its checksum in its last byte.
inline std::unique_ptr<Region<Stdcom>> NamedRegion(int low, int size, const std::string& name)
{
    char field[20] = {};
    name.copy(field, sizeof field);
    return std::make_unique<Region<Stdcom>>(uint16_t(size), Byte(0, low), Byte(0, low + size - 1),
                                            field, 0);
}

template <class T, class Count, class SetCount, class Set>
T& Add(Ini<Stdcom>& d, std::unique_ptr<T> item, Count count, SetCount setCount, Set set)
{
    T& ref = *item;
    const int n = (d.*count)();
    (d.*setCount)(n + 1);
    (d.*set)(n, std::move(item));
    return ref;
}

inline ComConst<Stdcom> Item(const std::string& name, const Stdcom& at, bool readOnly = false)
{
    ComConst<Stdcom> c = fixture::Item(name, at);
    c.ReadOnly = readOnly ? 1 : 0;
    return c;
}

inline Option<Stdcom>& AddOption(Ini<Stdcom>& d, const ComConst<Stdcom>& c)
{
    return Add(d, std::make_unique<Option<Stdcom>>(c), &Ini<Stdcom>::OptionCount,
               &Ini<Stdcom>::SetOptionCount, &Ini<Stdcom>::SetOption);
}

inline Table<Stdcom>& AddTable(Ini<Stdcom>& d, const ComConst<Stdcom>& c, int count,
                               double step = 1)
{
    TableConst<Stdcom> t;
    t.Com = c;
    t.Count = int16_t(count);
    t.AxisStep = step;
    return Add(d, std::make_unique<Table<Stdcom>>(t), &Ini<Stdcom>::TableCount,
               &Ini<Stdcom>::SetTableCount, &Ini<Stdcom>::SetTable);
}

inline Map<Stdcom>& AddMap(Ini<Stdcom>& d, const ComConst<Stdcom>& c, int x, int y)
{
    MapConst<Stdcom> m;
    m.Com = c;
    m.XCount = x;
    m.YCount = y;
    m.XAxisIndex = -1;
    m.YAxisIndex = -1;
    return Add(d, std::make_unique<Map<Stdcom>>(m), &Ini<Stdcom>::MapCount,
               &Ini<Stdcom>::SetMapCount, &Ini<Stdcom>::SetMap);
}

// The live parameter that a data-stream value names.
inline Param<Stdcom>& AddParam(Ini<Stdcom>& d, const std::string& name, const Stdcom& at)
{
    ParamConst<Stdcom> p;
    p.Com = Item(name, at);
    return Add(d, std::make_unique<Param<Stdcom>>(p), &Ini<Stdcom>::ParamCount,
               &Ini<Stdcom>::SetParamCount, &Ini<Stdcom>::SetParam);
}

inline int StreamCode(const Param<Stdcom>& p)
{
    std::array<uint8_t, 8> frame{};
    p.Address().ReadByteCommand(frame.data());
    return frame[0] * 256 + frame[1];
}

// The definition both images share: two regions of 128 bytes ("Main" with the options, tables
// and the data stream, "Maps" with the map), each with its checksum in its last byte.
//   options  0..4 "Opt0".."Opt4" at 0x10.., 5 "Locked" (read-only) at 0x15
//   tables   0 "Warm" 8 cells at 0x20, 1 "Accel" 8 cells at 0x30 (axis 0, 10, 20, ...),
//            2 "Fine" 4 cells at 0x50 (0.001 a step, shown whole), 3 "Fixed" (read-only) at 0x58
//   map      0 "Fuel" 4 x 4 at 0x80
//   stream   4 words at 0x40; parameters "Engine Speed" and "Throttle"
inline void Populate(Ini<Stdcom>& d)
{
    d.SetRegionCount(2);
    d.SetRegion(0, NamedRegion(0x00, 0x80, "Main"));
    d.SetRegion(1, NamedRegion(0x80, 0x80, "Maps"));
    for (int i = 0; i < 5; ++i)
        AddOption(d, Item("Opt" + std::to_string(i), Byte(0, 0x10 + i)));
    AddOption(d, Item("Locked", Byte(0, 0x15), true));
    AddTable(d, Item("Warm", Byte(0, 0x20)), 8);
    AddTable(d, Item("Accel", Byte(0, 0x30)), 8, 10);
    ComConst<Stdcom> fine = Item("Fine", Byte(0, 0x50));
    fine.Scale = 0.001f;
    AddTable(d, fine, 4);
    AddTable(d, Item("Fixed", Byte(0, 0x58), true), 2);
    ComConst<Stdcom> fuel = Item("Fuel", Byte(0, 0x80));
    fuel.Units = "ms";
    AddMap(d, fuel, 4, 4);
    AddParam(d, "Engine Speed", Byte(1, 0x20));
    AddParam(d, "Throttle", Byte(1, 0x21));
    d.SetHasDataStream(1);
    d.SetDataStream(std::make_unique<DataStream<Stdcom>>("Stream", "", Word(0, 0x40), 0, 4));
}

// The main window as the compare window sees it: CalibrationChanged ends the undo step and,
// online, lets the ECU answer as many queued commands as the test says. The windows are
// handed it; it is not in the program services, so what it counts came through the window.
class RecordingHost : public qyr::editors::EditorHost
{
public:
    bool CalibrationChanged() override
    {
        ++changes;
        for (int n = 0; link && n < answered && !link->queue.empty(); ++n)
            link->CompleteNext();
        if (auto* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    int changes = 0;
    writes::RecordingLink* link = nullptr;
    int answered = 1 << 30;
};

// The recording link, telling what it still holds as the main window's wait sees it.
class QueueLink : public writes::RecordingLink
{
public:
    int OutstandingCommands() const override { return int(queue.size()); }
};

// A link window that refuses one table cell, as a link whose ECU lacks an address does.
class PickyLink : public QueueLink
{
public:
    bool SendTableCell(int tableIndex, int cell, int raw, int state) override
    {
        if (cell == refusedCell)
            return false;
        return RecordingLink::SendTableCell(tableIndex, cell, raw, state);
    }
    int refusedCell = -1;
};

// The target in the current slot and the source in the compare slot, each of two regions:
// page 0 for options and tables, page 1 for maps.
class Sides
{
public:
    Sides()
    {
        CreateCurrentDefinition();
        target = CurrentIni();
        Regions(*target);
        CreateCompareDefinition();
        source = CompareIni();
        Regions(*source);
    }
    ~Sides()
    {
        ReleaseCurrentCalibration();
        ReleaseCompareCalibration();
    }
    Sides(const Sides&) = delete;
    Sides& operator=(const Sides&) = delete;

    // The images, once every item is in place.
    void Images()
    {
        CreateCurrentImage();
        CreateCompareImage();
    }
    void SetSource(const Stdcom& at, int value)
    {
        CompareIniMap()->SetByteAndState(at, uint8_t(value), 0);
    }
    int TargetOption(int i)
    {
        int raw = 0;
        CurrentIniMap()->ReadOption(*target->GetOption(i), raw);
        return raw;
    }
    int TargetCell(int t, int n)
    {
        int raw = 0;
        CurrentIniMap()->ReadTableCell(*target->GetTable(t), unsigned(n), raw);
        return raw;
    }
    int TargetMapCell(int m, int x, int y)
    {
        int raw = 0;
        CurrentIniMap()->ReadMapCell(*target->GetMap(m), unsigned(x), unsigned(y), raw);
        return raw;
    }

    Ini<Stdcom>* target;
    Ini<Stdcom>* source;

private:
    static void Regions(Ini<Stdcom>& d)
    {
        d.SetRegionCount(2);
        d.SetRegion(0, fixture::MakeRegion(0, 0, 256));
        d.SetRegion(1, fixture::MakeRegion(1, 0, 256));
    }
};

inline ComConst<Stdcom> Scaled(const std::string& name, const Stdcom& at, float scale,
                               bool decimals)
{
    ComConst<Stdcom> c = Item(name, at);
    c.Scale = scale;
    c.Decimals = decimals ? 1 : 0;
    return c;
}

// The lines of a list box.
inline std::vector<std::string> ListTexts(const QListWidget* box)
{
    std::vector<std::string> texts;
    for (int i = 0; i < box->count(); ++i)
        texts.push_back(box->item(i)->text().toStdString());
    return texts;
}

// The main window as the converter sees it, answering from what the test queues.
class ConvertFakeHost : public qyr::compare::ConvertHost
{
public:
    bool ChooseSource(std::string& file, std::string& type, std::string& version) override
    {
        ++sourceDialogs;
        file = source;
        type = "QYR15M4S";
        version = "V2.10";
        return !source.empty();
    }
    bool ChooseTarget(QWidget*, const std::string& type, const std::string& version,
                      Target& chosen) override
    {
        preselected = type + " " + version;
        chosen = target;
        return pickTarget;
    }
    bool ChooseCalibrationOf(const std::string& identity, std::string& file) override
    {
        ++sourceDialogs;
        identities.push_back(identity);
        file = source;
        return !source.empty();
    }
    void CalibrationChanged() override { ++changes; }
    bool SaveCalibrationAs(const std::string& name) override
    {
        proposed.push_back(name);
        notesAtSave = CurrentIniMap() ? CurrentIniMap()->Notes() : std::string();
        const bool save = saves.empty() ? false : saves.front();
        if (!saves.empty())
            saves.pop_front();
        return save && SaveCalibrationFile(savedFile);
    }

    std::string source;
    Target target;
    bool pickTarget = true;
    std::deque<bool> saves;
    std::string savedFile;
    std::string preselected;
    std::vector<std::string> identities;
    std::vector<std::string> proposed;
    std::string notesAtSave;
    int sourceDialogs = 0;
    int changes = 0;
};

} // namespace comparefixture
