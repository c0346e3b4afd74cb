#pragma once

// The plain decisions of the parameter window (TParamForm): its 40 rows, what choosing,
// adding, inserting and removing a parameter does to them and to their live-value
// subscriptions, the limits dialog's checks and where a value falls in its cell. No widgets,
// so the tests need no display.
#include "calprog/model/Ini.h"
#include "platform/os/WindowMessages.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::setup {

using ParamDefinition = qyr::model::Ini<qyr::model::Stdcom>;
using ParamItem = qyr::model::Param<qyr::model::Stdcom>;

// The display kinds of a row.
namespace ParamDisplay {
inline constexpr int None = 0; // no subscription
inline constexpr int Value = 1;
inline constexpr int Bar = 2;
inline constexpr int Mix = 3;
inline constexpr int Scope = 4;
} // namespace ParamDisplay

inline constexpr int ParamMaxRows = 40;
inline constexpr float UnsetHigh = 2147483648.0f;
inline constexpr float UnsetLow = -2147483648.0f;
// A row's value before the first one has arrived.
inline constexpr int32_t NoLiveValue = INT32_MIN;
inline constexpr int DefaultUpdateRate = 3;

struct ParamRow
{
    int parameter = -1;
    int display = ParamDisplay::None;
    float high = UnsetHigh;
    float low = UnsetLow;
    int32_t value = NoLiveValue;
    int rate = DefaultUpdateRate;
};

// How a row's subscription reaches the data server; the row index is the key.
class ParamSubscriber
{
public:
    virtual ~ParamSubscriber() = default;
    virtual bool Subscribe(int parameter, int rate, int key) = 0;
    virtual bool Unsubscribe(int parameter, int rate, int key) = 0;
};

// The rows of one window. The grid shows GridRows() rows; while fewer than 40 rows hold a
// parameter the last of them is the entry row (parameter -1), where the next one is chosen.
class ParamRowTable
{
public:
    int GridRows() const { return gridRows_; }
    // Rows holding a parameter, from the top.
    int FilledRows() const;
    bool HasEntryRow() const { return rows_[std::size_t(gridRows_ - 1)].parameter < 0; }
    bool IsEntryRow(int row) const { return HasEntryRow() && row == gridRows_ - 1; }
    const ParamRow& Row(int row) const { return rows_.at(std::size_t(row)); }
    ParamRow& Row(int row) { return rows_.at(std::size_t(row)); }
    // Remove, Insert, the displays and the rates act on a row in the grid that holds a
    // parameter; the entry row is left alone.
    bool ActsOn(int row) const { return row >= 0 && row < gridRows_ && !IsEntryRow(row); }

    // The user chose parameter (with its max and min) for row, subscribed at rate. The old
    // subscription goes first. True when the row was the entry row and a new one was added.
    bool Choose(int row, int parameter, float max, float min, int rate, ParamSubscriber& server);
    // Fills the entry row; false when there is none. Equal limits leave them unset.
    bool Add(int parameter, float high, int display, int rate, float low, ParamSubscriber& server);
    // The definition's first parameter as Mix at rate 3 in front of row. A refused
    // unsubscription stops it, and the rows already unsubscribed are subscribed again.
    bool Insert(int row, ParamSubscriber& server);
    // Takes row out; the rows below move up and a fresh entry row follows the last one.
    bool Remove(int row, ParamSubscriber& server);
    // A new rate for a row; kept only when the old subscription could be ended.
    bool SetRate(int row, int rate, ParamSubscriber& server);
    bool SetDisplay(int row, int display);
    // Every row with a display, unsubscribed (the window closes).
    void UnsubscribeAll(ParamSubscriber& server);

private:
    void Resubscribe(int from, int to, ParamSubscriber& server);
    std::array<ParamRow, ParamMaxRows> rows_{};
    int gridRows_ = 1;
};

// Where a value falls in a cell w wide: trunc(w (x - low) / (high - low)), kept in 0..w. Limits
// with high <= low count as unset.
int ValuePosition(float x, float high, float low, int w);
// The trace point's row in a cell h high: high at the top, low at the bottom, kept in 0..h-1.
int TracePosition(float v, float high, float low, int h);
// Whether v lies outside the limits (unset limits treated as the widest range).
bool OutOfRange(float v, float high, float low);

// The limits dialog (the popup's High limit and Low limit).
struct LimitPrompt
{
    std::string prompt; // "Upper limit" or "Lower limit"
    std::string preset; // empty when the limit is unset or the item's own
};
LimitPrompt LimitPromptFor(const ParamItem& item, const ParamRow& row, bool high);
// The new limit for the text the user gave, or the refusal's text.
struct LimitResult
{
    bool accepted = false;
    float value = 0;
    std::string refusal;
};
LimitResult CheckLimit(const ParamItem& item, const ParamRow& row, bool high,
                       const std::string& text);
// A whole number rounded half away from zero.
float RoundLimit(double value);

// The update rate last chosen for a parameter name under "UpdateRates"; 3 when absent.
int ReadUpdateRate(const std::string& parameterName);
void SaveUpdateRate(const std::string& parameterName, int rate);

// The program's data server as the parameter windows reach it (the main window enters its
// adapter while the server exists; tests enter a recorder). Without one nothing is subscribed.
class ParamReaders
{
public:
    virtual ~ParamReaders() = default;
    virtual bool AddReader(const ParamDefinition* definition, os::WindowHandle window,
                           int parameter, int rateClass, int key) = 0;
    virtual bool RemoveReader(const ParamDefinition* definition, os::WindowHandle window,
                              int parameter, int rateClass, int key) = 0;
};

// The value-edit's character filter: the character to insert, or nothing to drop it.
std::optional<char> FilterValueChar(char c);

} // namespace qyr::setup
