#pragma once

#include "calprog/model/ProgramMessages.h"
#include "calprog/model/Stdcom.h"

#include "platform/os/WindowMessages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qyr::model {

template <class AddressT> class Ini;

// The windows that the write services and the refresh services reach, as the data model sees
// them. The window classes of the shell, the editors, the link, logging and the setup
// windows implement these and enter themselves in the tables below through a
// ViewRegistration while they are open; a table slot is null while its window is closed.
// The model holds no window of its own.
//
// Threads: the window tables, the calibration slots and every model entry point belong to the
// UI thread. A worker reaches them only through a posted message or a blocking queued call.
// The program's main (and a test's) names its UI thread once with SetUiThread(); from then on
// debug builds abort when a table or a slot is reached from another thread. Release builds
// do not check.

// Names the calling thread as the UI thread, in the process's one record (os/UiThread.h).
void SetUiThread();
// Whether the calling thread is the UI thread; true while none has been named.
bool OnUiThread();
#ifdef NDEBUG
inline void AssertUiThread()
{}
#else
// Aborts with a message when called off the UI thread.
void AssertUiThread();
#endif

// The open link window, TCommsForm (the connection's status window). Each sender queues one ECU
// command per byte of the value and returns false when the window is closing or refuses the value;
// the image is written only when the ECU reports the command done.
class LinkWindow
{
public:
    virtual ~LinkWindow() = default;
    virtual bool SendOption(int optionIndex, int raw) = 0;
    virtual bool SendTableCell(int tableIndex, int cell, int raw, int state) = 0;
    virtual bool SendMapCell(int mapIndex, int x, int y, int raw, int state) = 0;
    virtual bool SendCalNameChar(int position, char character) = 0;
    virtual bool SendRawValue(const Stdcom& address, int value, int state) = 0;
    // Starts the ECU programming handshake unless one is running (false then): -1 programs
    // the calibration checksum (code 128), any other value the outputs of the current site
    // (code 64).
    virtual bool Program(int /*parameter*/) { return false; }
    // An editing operation is about to hand over this many writes in one pass; the window may
    // show how much of the batch the ECU has taken.
    virtual void BeginWriteBatch(int /*writes*/) {}
    // The operation has finished waiting for its batch. Commands still outstanding stay
    // queued until the ECU answers them.
    virtual void EndWriteBatch() {}
    // Commands handed over and not yet answered by the ECU, sent and pending together; what the
    // main window's wait for the command queue watches.
    virtual int OutstandingCommands() const { return 0; }
    // Whether a write of that map cell is handed over and not yet answered by the ECU.
    virtual bool MapCellOutstanding(int /*mapIndex*/, int /*x*/, int /*y*/) const { return false; }
    // Sends the live parameter a value (128: reset the ECU's log); false when the window
    // cannot. The window of the connection fills this in.
    virtual bool SendParameter(int /*paramIndex*/, int /*value*/) { return false; }
};

// What the write services ask of the main window, TMainForm.
class MainWindowLink
{
public:
    virtual ~MainWindowLink() = default;
    // Called after every option write, whatever its result: writing an output option while
    // online makes the main window reprogram the ECU's outputs.
    virtual void OutputOptionWritten(const std::string& optionName) = 0;
};

// A table view, TTableForm: its value grid and the view as a whole.
class TableView
{
public:
    virtual ~TableView() = default;
    virtual void InvalidateTableGrid() = 0;
    virtual void Refresh() = 0;
    virtual void Rebuild() = 0;
    // The graph view's selection: cells first..last of the values row.
    virtual void SetSelection(int /*first*/, int /*last*/) {}
    // The tick of the view's "Fine Adjust" box, which the graph view follows.
    virtual bool FineAdjustTicked() const { return false; }
    // The window that receives the live position's values; 0 while it subscribes none.
    virtual os::WindowHandle LiveHandle() const { return 0; }
};

// TTableGraphForm.
class TableGraphView
{
public:
    virtual ~TableGraphView() = default;
    // A repaint request for the graph window itself.
    virtual void Invalidate() = 0;
    virtual void Refresh() = 0;
    virtual void Rebuild() = 0;
    // The tick of the graph's "Fine Adjust" box, which a new table view follows.
    virtual bool FineAdjustTicked() const { return false; }
    // The table view's selection: points first..last.
    virtual void SetSelection(int /*first*/, int /*last*/) {}
};

// A map view, TMapForm: its value grid and its x and y axis grids.
class MapView
{
public:
    virtual ~MapView() = default;
    virtual void InvalidateMapGrid() = 0;
    virtual void InvalidateXGrid() = 0;
    virtual void InvalidateYGrid() = 0;
    virtual void Rebuild() = 0;
    // The editing engine's calls; a window that shows no engine leaves them empty.
    // The caption and view menu after the value view changed.
    virtual void UpdateViewCaption() {}
    // The axis titles after the engine switched its data map.
    virtual void UpdateAxisTitles() {}
    // The window that receives the axis channels' live values; 0 while it subscribes none.
    virtual os::WindowHandle LiveHandle() const { return 0; }
};

// TMapGraphForm.
class MapGraphView
{
public:
    virtual ~MapGraphView() = default;
    virtual void InvalidateGraph() = 0;
    virtual void Rebuild() = 0;
    // After the value view changed.
    virtual void ViewChanged() {}
    virtual os::WindowHandle LiveHandle() const { return 0; }
    // The table view's selection in map grid coordinates: the second corner first.
    virtual void SelectCells(int /*col2*/, int /*row2*/, int /*col1*/, int /*row1*/) {}
};

// TMapSliceForm.
class MapSliceView
{
public:
    virtual ~MapSliceView() = default;
    virtual void Redraw() = 0;
    virtual void Rebuild() = 0;
    // After the value view changed.
    virtual void ShowValueView() {}
    virtual os::WindowHandle LiveHandle() const { return 0; }
};

// The editing engine shared by the views of one map, TMapInfo.
class MapEditEngine
{
public:
    virtual ~MapEditEngine() = default;
    // The engine belongs to the map named "Fuel".
    virtual bool IsFuelMap() const = 0;
    // The index of the option named "MSPB" (or its older names), -1 when the definition has
    // none.
    virtual int MspbOption() const = 0;
    virtual void OptionChanged(int optionIndex) = 0;
};

// A log map window, TLogForm: only its axis grids depend on other items.
class LogMapView
{
public:
    virtual ~LogMapView() = default;
    virtual void InvalidateXGrid() = 0;
    virtual void InvalidateYGrid() = 0;
};

// TOptionForm.
class OptionView
{
public:
    virtual ~OptionView() = default;
    virtual void RefreshOption(int optionIndex) = 0;
    virtual void RefreshUserScaled() = 0;
    // The region of the definition whose options the window shows; -1 when it shows them all.
    virtual int RegionIndex() const { return -1; }
};

// TScalarForm.
class ScalarView
{
public:
    virtual ~ScalarView() = default;
    virtual void RefreshScalar(int optionIndex) = 0;
    virtual void RefreshUserScaled() = 0;
};

// TParamForm.
class ParamView
{
public:
    virtual ~ParamView() = default;
    virtual void RefreshUserScaled() = 0;
    // The definition the window shows, and the name of its list (empty for an unnamed window).
    virtual const Ini<Stdcom>* Definition() const { return nullptr; }
    virtual std::string ListName() const { return {}; }
};

// An option-group window of a custom menu key, TCustGenOPWnd.
class OptionGroupView
{
public:
    virtual ~OptionGroupView() = default;
    virtual void RefreshOption(int optionIndex) = 0;
    virtual void RefreshAll() = 0;
};

constexpr int TableViewSlots = 128;
constexpr int MapViewSlots = 32;
constexpr int LogViewSlots = 32;
constexpr int OptionGroupSlots = 256;

// The open link window; null while offline, which is what makes a write offline.
LinkWindow*& CommsForm();
// The main window while it exists; null otherwise.
MainWindowLink*& MainFormLink();
// Both are kept in the program services (ProgramServices.h), so a test's fresh services start
// offline and without a main window.

// Per table index.
std::array<TableView*, TableViewSlots>& TableForm();
std::array<TableGraphView*, TableViewSlots>& TableGraphForm();
// Per map index.
std::array<MapView*, MapViewSlots>& MapForm();
std::array<MapGraphView*, MapViewSlots>& MapGraphForm();
std::array<MapSliceView*, MapViewSlots>& MapSliceForm();
std::array<MapEditEngine*, MapViewSlots>& MapInfos();
// Per internal-log channel.
std::array<LogMapView*, LogViewSlots>& LogForms();
// In opening order.
std::vector<OptionView*>& OptionForms();
std::vector<ScalarView*>& ScalarForms();
std::vector<ParamView*>& ParamForms();
// Per custom menu key.
std::array<OptionGroupView*, OptionGroupSlots>& CustGenOPWnd();

// The position in ParamForms() of the first window after position after (-1 to start) that
// shows the definition; -1 when there is none.
int FindParamForm(int after, const Ini<Stdcom>* definition);

// A window's entry in one of the tables above, held by the window for as long as it is open:
// a slot of a per-index table, a single slot (CommsForm(), MainFormLink()) or a place in a
// list. Destroying (or releasing) it clears the window's own entry and only that: a slot
// another window has taken since is left to that window.
template <class View> class ViewRegistration
{
public:
    ViewRegistration() = default;

    // Enters view at table[index]; an index outside the table throws std::out_of_range.
    template <std::size_t N>
    ViewRegistration(std::array<View*, N>& table, int index, std::type_identity_t<View>* view)
        : ViewRegistration(table.at(static_cast<std::size_t>(index)), view)
    {}
    ViewRegistration(View*& slot, std::type_identity_t<View>* view) : slot(&slot), view(view)
    {
        AssertUiThread();
        slot = view;
    }
    // Appends view to the list.
    ViewRegistration(std::vector<View*>& list, std::type_identity_t<View>* view)
        : list(&list), view(view)
    {
        AssertUiThread();
        list.push_back(view);
    }

    ViewRegistration(const ViewRegistration&) = delete;
    ViewRegistration& operator=(const ViewRegistration&) = delete;
    ViewRegistration(ViewRegistration&& other) noexcept
        : slot(std::exchange(other.slot, nullptr)), list(std::exchange(other.list, nullptr)),
          view(std::exchange(other.view, nullptr))
    {}
    ViewRegistration& operator=(ViewRegistration&& other) noexcept
    {
        if (this != &other) {
            Release();
            slot = std::exchange(other.slot, nullptr);
            list = std::exchange(other.list, nullptr);
            view = std::exchange(other.view, nullptr);
        }
        return *this;
    }
    ~ViewRegistration() { Release(); }

    // Leaves the table now, for a window that closes before it is destroyed.
    void Release()
    {
        if (slot || list)
            AssertUiThread();
        if (slot && *slot == view)
            *slot = nullptr;
        if (list) {
            const auto at = std::find(list->begin(), list->end(), view);
            if (at != list->end())
                list->erase(at);
        }
        slot = nullptr;
        list = nullptr;
        view = nullptr;
    }

private:
    View** slot = nullptr;
    std::vector<View*>* list = nullptr;
    View* view = nullptr;
};

} // namespace qyr::model
