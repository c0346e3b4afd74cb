#pragma once

// The popup operations of a map-shaped grid window on its selected block: copy and paste
// through the clipboard grid, the Calculate family, change, function, set, percent change and
// the reset of cell states. Written once over CellStore, so the log map window's map grid, its
// axis grids and the target grid window run the same family on their own stores. Plain C++:
// prompts go through EditorPrompts.h, messages through the message seam.
#include "calprog/model/ComType.h"
#include "calprog/model/Stdcom.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::editors {
class ZelkClipbrd;
}

namespace qyr::logging {

// A grid's selected rectangle: grid columns and rows, bounds included.
struct GridSelection
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A block of cells in store terms: x from the left, y from the lowest site up, bounds included.
// An axis is a line along x (y 0), its first cell the left column or the lowest y site.
struct CellBlock
{
    int left = 0;
    int right = -1;
    int low = 0;
    int high = -1;
    int Columns() const { return right - left + 1; }
    int Rows() const { return high - low + 1; }
    bool Empty() const { return left > right || low > high; }
};

// The cells one grid edits.
class CellStore
{
public:
    // XLine: the x-axis grid's cells; YLine: the y-axis grid's, grid row r being cell
    // rows - 1 - r; Sites: a block of map sites, grid row r being site rows - 1 - r.
    enum class Shape
    {
        XLine,
        YLine,
        Sites
    };

    virtual ~CellStore() = default;
    virtual Shape GetShape() const = 0;
    // The item the cells' raw values convert through; null when the grid edits nothing (an
    // axis that is not a table), which makes every operation do nothing, silently.
    virtual const model::ComType<model::Stdcom>* Item() const = 0;
    // True, after telling the user, when the cells may not be changed.
    virtual bool Refuses() const { return false; }
    // The selection's cells, clipped to the store.
    virtual CellBlock BlockOf(const GridSelection& selection) const = 0;
    // A cell's raw value as the operations read it; nothing for a cell that cannot be read.
    virtual std::optional<int> ReadRaw(int x, int y) const = 0;
    // One operation's writes: Begin, Write for each cell (false ends the operation at that
    // cell), End with the one CalibrationChanged and the one refresh.
    virtual void Begin(int writes) = 0;
    virtual bool Write(int x, int y, int raw, int state) = 0;
    virtual void End() = 0;
    // The stored value itself (a site's logged value is a float) and its write; keepWeight: a
    // site keeps its weight (stepping), else it takes 1.0. The plain store holds raw values.
    virtual std::optional<float> ReadExact(int x, int y) const
    {
        const std::optional<int> raw = ReadRaw(x, y);
        return raw ? std::optional<float>(float(*raw)) : std::nullopt;
    }
    virtual bool WriteExact(int x, int y, float value, int state, bool /*keepWeight*/)
    {
        return Write(x, y, int(value), state);
    }
    // Every cell of the block back to state 0, then the refresh; not a change of the
    // calibration. A store whose states cannot be reset does nothing.
    virtual void ResetStates(const CellBlock& block) = 0;
};

// The longest formula Function takes: the working buffer holds 127 characters.
constexpr std::size_t MaxFunctionLength = 127;

extern const char* const NothingToPasteText;
extern const char* const IllegalFunctionText;

class SelectionOps
{
public:
    explicit SelectionOps(CellStore& store) : store(store) {}

    // The block's values onto the program's clipboard grid and the clipboard: a line for an
    // axis, the lowest site first; map rows with row 0 the lowest. Nothing without a grid.
    void Copy(const GridSelection& selection, editors::ZelkClipbrd* clipboard) const;
    // The clipboard grid resampled onto the block, state Pasted; nothing (with the message)
    // when the clipboard holds no grid.
    void Paste(const GridSelection& selection, editors::ZelkClipbrd* clipboard);
    // Interpolated from the block's ends or corners, which keep their states; inner cells
    // Calculated.
    void Calculate(const GridSelection& selection);
    void CalculateRows(const GridSelection& selection);
    void CalculateColumns(const GridSelection& selection);
    // The prompted operations, state Changed, each asked in a prompt that stays open over an
    // answer it refuses (no number, an amount that is not whole steps of the item, a value it
    // does not hold) until the user retypes or cancels; Cancel changes nothing.
    void Change(const GridSelection& selection);
    void Function(const GridSelection& selection);
    void SetValue(const GridSelection& selection);
    void PercentChange(const GridSelection& selection);
    void ResetStates(const GridSelection& selection);

    // The same with the answer given (the prompts' second halves). ChangeBy refuses, with the
    // reason shown, an amount that is not a whole number of the item's steps; a percent change
    // sets each cell to the nearest step, every half step away from zero, and says once how many
    // cells it rounded.
    void ChangeBy(const GridSelection& selection, double v);
    void SetTo(const GridSelection& selection, double v);
    void ChangeByPercent(const GridSelection& selection, double v);
    // False, with "Illegal function" shown, for a formula that is too long or illegal.
    bool ApplyFunction(const GridSelection& selection, const std::string& formula);

private:
    // The block to work on; nothing when the store edits nothing or refuses.
    std::optional<CellBlock> Target(const GridSelection& selection) const;
    double ValueAt(int x, int y) const;
    template <class NewValue>
    void Rewrite(const CellBlock& block, bool fromTop, int state, NewValue value);
    struct RawRewrite
    {
        int cells = 0;
        int rounded = 0;
    };
    template <class Next> RawRewrite RewriteRaw(const CellBlock& block, Next next);
    std::vector<int> RawsOf(const CellBlock& block) const;
    void Line(const CellBlock& block, bool alongX);

    CellStore& store;
};

} // namespace qyr::logging
