#pragma once

// The editing engine of one map of the current definition, shared by the map's table, graph
// and slice views: which map's cells are shown and edited, how its two axes are formed,
// whether map and axes may be changed, in which value view the fuel map is shown, and the
// texts the views draw for cells and axis sites. It follows option writes that change the
// fuel map's data source or its load ramp. Plain logic over the model, free of Qt.
//
// The engine enters itself in the model's engine table MapInfos() at its map index and
// reaches its views through MapForm(), MapGraphForm() and MapSliceForm().
#include "calprog/editors/EditorContext.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/Views.h"
#include "platform/os/WindowMessages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qyr::editors {

// The live-data server as the engine sees it: a window reads a live parameter (channel)
// under a key, 0 for the x axis and 1 for the y axis. The program installs the server's
// side while it runs; without one nothing is subscribed.
class LiveReaders
{
public:
    virtual ~LiveReaders() = default;
    // False when the server refused; the engine goes on either way.
    virtual bool RemoveReader(os::WindowHandle window, int key, int channel) = 0;
    virtual bool AddReader(os::WindowHandle window, int key, int channel) = 0;
};

// How the fuel map's cells are shown.
enum ValueViewKind : uint8_t
{
    RawValueView = 0,   // the engineering value
    PulseWidthView = 1, // milliseconds
    DutyCycleView = 2,  // per cent
};

// The injections per engine revolution of the duty-cycle view.
enum InjectionsPerRev : uint8_t
{
    HalfPerRev = 0, // one injection every second revolution
    OnePerRev = 1,
    TwoPerRev = 2,
};

// What an operation acts on: one of the two axis tables or the map's cells, and the grid
// selection. Grid row r shows y site Y count - 1 - r, so the bottom row is the lowest selected
// y site. The X axis uses left and right, the Y axis bottom and top, the map all four.
enum SelectionKind : int
{
    XAxisSelection = 0,
    YAxisSelection = 1,
    MapCellsSelection = 2,
};

struct MapSelection
{
    int kind = MapCellsSelection;
    int left = 0;
    int bottom = 0;
    int top = 0;
    int right = 0;
};

class TMapInfo;

// One user's hold on a map's engine: the views of one map share an engine, which lives while
// any of them holds it. A handle releases the engine it holds, so a view that outlives a
// change of definition never releases another view's engine. Copying counts one more user.
class MapInfoHandle
{
public:
    MapInfoHandle() = default;
    ~MapInfoHandle() { Reset(); }
    MapInfoHandle(const MapInfoHandle& other);
    MapInfoHandle& operator=(const MapInfoHandle& other);
    MapInfoHandle(MapInfoHandle&& other) noexcept;
    MapInfoHandle& operator=(MapInfoHandle&& other) noexcept;

    TMapInfo* get() const { return engine; }
    TMapInfo* operator->() const { return engine; }
    TMapInfo& operator*() const { return *engine; }
    explicit operator bool() const { return engine != nullptr; }
    // Lets go of the engine; the last user destroys it and empties its slot.
    void Reset();

private:
    friend class TMapInfo;
    explicit MapInfoHandle(TMapInfo* engine);

    TMapInfo* engine = nullptr;
};

class TMapInfo final : public model::MapEditEngine
{
public:
    using Definition = model::Ini<model::Stdcom>;

    // A hold on the map's engine, made on the calibration when its slot is empty, with the
    // context of the view that made it (its host closes the operations, its readers follow a
    // change of the fuel map's axes, its clipboard grid serves Copy and Paste). Empty for an
    // index outside the engine table or the calibration's maps.
    static MapInfoHandle GetMapInfo(int mapIndex, model::CalibrationRef calibration,
                                    const EditorContext& context);

    ~TMapInfo() override;
    TMapInfo(const TMapInfo&) = delete;
    TMapInfo& operator=(const TMapInfo&) = delete;

    // The calibration whose map the engine edits.
    const model::CalibrationRef& Calibration() const { return calibration; }
    const EditorContext& Context() const { return context; }

    // MapEditEngine.
    bool IsFuelMap() const override { return fuelMap; }
    int MspbOption() const override { return mspbOption; }
    // After option optionIndex was written; only the fuel map's engine reacts.
    void OptionChanged(int optionIndex) override;

    // Channels, counts, titles and read-only flags from the data map's axes.
    void ComputeAxes();

    // The load ramp of the fuel map's views: from LD0MPC / 256 at y site 0 to 1 at the top.
    double RowFactor(double value, int y) const;
    double FromRowFactor(double value, int y) const;
    // A cell's engineering value as the current view shows it, and back. The way back gives
    // nothing where the view has no inverse (an MSPB of 0, an engine-speed site of 0); the
    // caller then keeps the cell.
    double ToView(int x, int y, double value) const;
    std::optional<float> FromView(int x, int y, double shown) const;

    // The value view (0 or 1; 2 through ViewDutyCycle), shown by the views and stored as
    // the default. Views 1 and 2 need the MSPB option; without it the view stays 0.
    void SetView(int view);
    // Asks for the injections per revolution and shows the duty-cycle view; Cancel changes
    // nothing.
    void ViewDutyCycle();
    // The "Injector Changes" window for the engine's definition, modally.
    void ChangeInjectors();

    // The texts the views draw. x is the x site, row the grid row (the top row shows the
    // highest y site). False, with nothing written, for a cell or site that cannot be read.
    bool CellText(int x, int row, std::string& text, int& state, double& value) const;
    // The change since the calibration was loaded: "=" when none, "-" in front of a fall.
    bool SessionChangeText(int x, int row, std::string& text, int& state, double& value) const;
    bool XSiteText(int n, double& value, std::string& text, bool& editable, int& state) const;
    bool YSiteText(int row, double& value, std::string& text, bool& editable, int& state) const;

    // The operations of the views' menus on a selection. Each that changes values writes
    // through the write services only and ends with one CalibrationChanged and one refresh;
    // prompts go through EditorPrompts.h and messages through the message seam. Axis kinds
    // apply only to an axis that comes from a table; otherwise they do nothing.
    // Copy the values into the clipboard grid and as text onto the clipboard.
    void Copy(const MapSelection& selection) const;
    // The clipboard's grid, resampled onto the selection.
    void Paste(const MapSelection& selection);
    // Interpolation between the end cells (axis) or the four corners (map).
    void Calculate(const MapSelection& selection);
    // Each selected row (map) or the X axis on its own.
    void CalculateRows(const MapSelection& selection);
    // Each selected column (map) or the Y axis on its own.
    void CalculateColumns(const MapSelection& selection);
    // Add a typed number (in the current view for the map).
    void Change(const MapSelection& selection);
    // A typed formula of each cell's engineering value.
    void ApplyFunction(const MapSelection& selection);
    // A typed value (in the current view for the map).
    void SetValue(const MapSelection& selection);
    // A typed percentage of each cell's engineering value.
    void PercentChange(const MapSelection& selection);
    // Cell states back to Unchanged, in the image itself: no undo step, no write to the ECU.
    void ResetSelectedStates(const MapSelection& selection);
    void ResetAllStates();
    // The fuel map's tools: a new MSPB that uses the cells' range best, and with it a load
    // ramp (LD0MPC) that flattens the map.
    void RescaleFuelMap();
    void OptimiseFuelMap();
    // False, with the read-only message shown, when the axis or map may not be changed.
    bool CanModify(int kind) const;

    int MapIndex() const { return mapIndex; }
    int DataMapIndex() const { return dataMapIndex; }
    const model::Map<model::Stdcom>* DataMap() const { return definition.GetMap(dataMapIndex); }
    int UseCount() const { return useCount; }
    int ValueView() const { return valueView; }
    int InjectionsCode() const { return injections; }
    int Ld0mpcOption() const { return ld0mpcOption; }
    int Ld0mpcRaw() const { return ld0mpcRaw; }
    int ThrottleOption() const { return throttleOption; }
    int XChannel() const { return xChannel; }
    int YChannel() const { return yChannel; }
    int XAxisItem() const { return xAxisItem; }
    int YAxisItem() const { return yAxisItem; }
    int XCount() const { return xCount; }
    int YCount() const { return yCount; }
    bool MapReadOnly() const { return mapReadOnly; }
    bool XAxisReadOnly() const { return xAxisReadOnly; }
    bool YAxisReadOnly() const { return yAxisReadOnly; }
    const std::string& XTitle() const { return xTitle; }
    const std::string& XUnits() const { return xUnits; }
    const std::string& YTitle() const { return yTitle; }
    const std::string& YUnits() const { return yUnits; }
    const Definition& GetDefinition() const { return definition; }
    const std::string& MapName() const { return mapName; }

private:
    friend class MapInfoHandle;
    TMapInfo(int mapIndex, model::CalibrationRef calibration, const EditorContext& context);

    // One axis of the data map as ComputeAxes forms it.
    struct AxisForm
    {
        int item = -1;
        int channel = -1;
        int count = 0;
        bool readOnly = true;
        std::string title;
        std::string units;
    };
    AxisForm FormAxis(bool xAxis) const;
    // CalculateRows (rows) or CalculateColumns: each line of the selection between its ends.
    void CalculateLines(const MapSelection& selection, bool rows);
    bool SiteText(bool xAxis, int n, double& value, std::string& text, bool& editable,
                  int& state) const;
    // The engineering value of the MSPB option in the current image, 0 without one.
    double Mspb() const;
    void ReadLd0mpc();
    void ShowValueView();
    void Resubscribe(int key, int oldChannel, int newChannel) const;

    int mapIndex;
    int dataMapIndex;
    int useCount = 0;
    uint8_t valueView = RawValueView;
    uint8_t injections = HalfPerRev;
    int mspbOption = -1;
    int ld0mpcOption = -1;
    int ld0mpcRaw = 0;
    int throttleOption = -1;
    int xChannel = -1;
    int yChannel = -1;
    int xAxisItem = -1;
    int yAxisItem = -1;
    int xCount = 0;
    int yCount = 0;
    bool mapReadOnly = true;
    bool xAxisReadOnly = true;
    bool yAxisReadOnly = true;
    bool fuelMap = false;
    std::string xTitle;
    std::string xUnits;
    std::string yTitle;
    std::string yUnits;
    model::CalibrationRef calibration;
    EditorContext context;
    const Definition& definition;
    std::string mapName;
    model::ViewRegistration<model::MapEditEngine> entry;
};

// The cell text's number: no decimals from a magnitude of 100, one from 10, else two.
std::string CellNumberText(double value);

// An option's raw value in the image, of a bit field its own bits only; nothing without the
// option or an image.
std::optional<int> OptionRaw(const model::IniMap<model::Stdcom>* image,
                             const model::Option<model::Stdcom>* option);

} // namespace qyr::editors
