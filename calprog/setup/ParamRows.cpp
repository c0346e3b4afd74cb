/*
 * Keeps the parameter window's rows in step with their subscriptions, places values within limits,
 * checks typed limits and stores update rates. A display other than None marks a row as subscribed
 * under its row index, so Insert and Remove unsubscribe the rows they move, shift them, then
 * subscribe them under their new indexes. When a subscription is refused the display becomes None,
 * and later calls no longer try to end it. The table's operations keep the filled rows together
 * from the top.
 */
#include "calprog/setup/ParamRows.h"

#include "calprog/model/RegFunc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qyr::setup {

namespace {

// Limits that are not in order stand for no limits, so nothing divides by zero.
void Effective(float& high, float& low)
{
    // Written as a negation so that a NaN limit also counts as unset.
    if (!(high > low)) {
        high = UnsetHigh;
        low = UnsetLow;
    }
}

bool IsUnset(float limit, bool high)
{
    return high ? limit == UnsetHigh : limit == UnsetLow;
}

} // namespace

int ParamRowTable::FilledRows() const
{
    int n = 0;
    while (n < ParamMaxRows && rows_[std::size_t(n)].parameter >= 0)
        ++n;
    return n;
}

bool ParamRowTable::Choose(int row, int parameter, float max, float min, int rate,
                           ParamSubscriber& server)
{
    if (row < 0 || row >= gridRows_ || parameter < 0)
        return false;
    // Has to be asked before the row is overwritten, since the answer depends on the row's
    // parameter.
    const bool wasEntry = IsEntryRow(row);
    ParamRow& r = rows_[std::size_t(row)];
    if (r.display != ParamDisplay::None)
        server.Unsubscribe(r.parameter, r.rate, row);
    // The old display and value are dropped: a newly chosen parameter starts as Mix with no value.
    r = ParamRow{parameter, ParamDisplay::Mix, max, min, NoLiveValue, rate};
    if (!server.Subscribe(parameter, rate, row))
        r.display = ParamDisplay::None;
    if (!wasEntry || gridRows_ >= ParamMaxRows)
        return false;
    ++gridRows_;
    return true;
}

bool ParamRowTable::Add(int parameter, float high, int display, int rate, float low,
                        ParamSubscriber& server)
{
    if (parameter < 0 || !HasEntryRow())
        return false;
    const int row = gridRows_ - 1;
    ParamRow& r = rows_[std::size_t(row)];
    r = ParamRow{};
    r.parameter = parameter;
    r.display = display;
    r.rate = rate;
    if (high != low) {
        r.high = high;
        r.low = low;
    }
    // A display of None stores the parameter without asking the server for it.
    if (r.display != ParamDisplay::None && !server.Subscribe(parameter, rate, row))
        r.display = ParamDisplay::None;
    if (gridRows_ < ParamMaxRows)
        ++gridRows_;
    return true;
}

void ParamRowTable::Resubscribe(int from, int to, ParamSubscriber& server)
{
    for (int i = from; i <= to; ++i) {
        ParamRow& r = rows_[std::size_t(i)];
        // A row that cannot be read again must not go on showing its last value as live.
        if (r.display != ParamDisplay::None && !server.Subscribe(r.parameter, r.rate, i))
            r.display = ParamDisplay::None;
    }
}

bool ParamRowTable::Insert(int row, ParamSubscriber& server)
{
    if (!ActsOn(row) || !HasEntryRow())
        return false;
    const int last = gridRows_ - 2; // the last filled row
    for (int i = row; i <= last; ++i) {
        const ParamRow& r = rows_[std::size_t(i)];
        if (r.display != ParamDisplay::None && !server.Unsubscribe(r.parameter, r.rate, i)) {
            // Row i kept its subscription, so only the rows before it are restored; if the first
            // one refused, the range is empty.
            Resubscribe(row, i - 1, server);
            return false;
        }
    }
    // From the bottom up, so no row is overwritten before it is copied: for rows 2 to 4, 4 goes to
    // 5, then 3 to 4, then 2 to 3. The last copy target is the entry row.
    for (int i = last; i >= row; --i)
        rows_[std::size_t(i + 1)] = rows_[std::size_t(i)];
    Resubscribe(row + 1, last + 1, server);
    rows_[std::size_t(row)] =
        ParamRow{0, ParamDisplay::Mix, UnsetHigh, UnsetLow, NoLiveValue, DefaultUpdateRate};
    // A refusal here only sets the display to None; the row stays inserted and the result is still
    // true.
    Resubscribe(row, row, server);
    if (gridRows_ < ParamMaxRows)
        ++gridRows_;
    return true;
}

bool ParamRowTable::Remove(int row, ParamSubscriber& server)
{
    if (!ActsOn(row))
        return false;
    const bool full = !HasEntryRow();
    const int last = full ? ParamMaxRows - 1 : gridRows_ - 2;
    for (int i = row; i <= last; ++i) {
        const ParamRow& r = rows_[std::size_t(i)];
        if (r.display != ParamDisplay::None)
            server.Unsubscribe(r.parameter, r.rate, i);
    }
    for (int i = row; i < last; ++i)
        rows_[std::size_t(i)] = rows_[std::size_t(i + 1)];
    // The freed row is empty in every field, so nothing reads it as a parameter any more.
    rows_[std::size_t(last)] = ParamRow{};
    Resubscribe(row, last - 1, server);
    // With 5 grid rows and 0 to 3 filled, row 3 is freed, becomes the entry row, and the grid
    // shrinks to 4. A full table stays at 40, and its freed row 39 becomes the entry row.
    if (!full)
        --gridRows_;
    return true;
}

bool ParamRowTable::SetRate(int row, int rate, ParamSubscriber& server)
{
    if (!ActsOn(row) || rate < 0 || rate > 7)
        return false;
    ParamRow& r = rows_[std::size_t(row)];
    if (rate == r.rate)
        return false;
    if (r.display != ParamDisplay::None) {
        // The subscription is ended with its old rate, so r.rate may change only after this call.
        if (!server.Unsubscribe(r.parameter, r.rate, row))
            return false;
        r.rate = rate;
        if (!server.Subscribe(r.parameter, rate, row))
            r.display = ParamDisplay::None;
        return true;
    }
    // Without a subscription the rate is only remembered.
    r.rate = rate;
    return true;
}

bool ParamRowTable::SetDisplay(int row, int display)
{
    // A row without a subscription keeps display 0: another display would claim one.
    if (!ActsOn(row) || display < ParamDisplay::Value || display > ParamDisplay::Scope ||
        rows_[std::size_t(row)].display == ParamDisplay::None)
        return false;
    // No server call is needed, as the displays share the same subscription.
    rows_[std::size_t(row)].display = display;
    return true;
}

void ParamRowTable::UnsubscribeAll(ParamSubscriber& server)
{
    for (int i = 0; i < ParamMaxRows; ++i) {
        ParamRow& r = rows_[std::size_t(i)];
        if (r.display != ParamDisplay::None)
            server.Unsubscribe(r.parameter, r.rate, i);
        // A second call then finds nothing left to unsubscribe.
        r.display = ParamDisplay::None;
    }
}

int ValuePosition(float x, float high, float low, int w)
{
    Effective(high, low);
    // For example, 50 within 0 to 200 in a cell 100 wide gives 25.
    const double p = double(w) * (double(x) - low) / (double(high) - low);
    // Catches NaN as well as values at or below low; this and the upper bound come before the
    // cast, because converting NaN or a number too large for int is undefined.
    if (!(p > 0))
        return 0;
    return p >= w ? w : int(p);
}

int TracePosition(float v, float high, float low, int h)
{
    Effective(high, low);
    // There are h - 1 steps between h rows: within 0 to 100 and h 101, a value of 75 lands on row
    // 25 from the top.
    const double y = (double(high) - v) * (h - 1) / (double(high) - low);
    if (!(y > 0))
        return 0;
    return y >= h - 1 ? std::max(h - 1, 0) : int(y);
}

bool OutOfRange(float v, float high, float low)
{
    Effective(high, low);
    // A value equal to either limit is inside; the negated test puts NaN outside.
    return v > high || !(v >= low);
}

float RoundLimit(double value)
{
    return float(std::round(value));
}

LimitPrompt LimitPromptFor(const ParamItem& item, const ParamRow& row, bool high)
{
    LimitPrompt prompt;
    prompt.prompt = high ? "Upper limit" : "Lower limit";
    const float limit = high ? row.high : row.low;
    // Rounded just as CheckLimit rounds, so a limit accepted from an empty text compares equal
    // here and gives no preset.
    const float own = RoundLimit(high ? item.Max() : item.Min());
    if (IsUnset(limit, high) || limit == own)
        return prompt;
    char text[64];
    // A limit of 120 is shown as "120", one of 12.5 as "12.50".
    if (limit == std::trunc(limit))
        std::snprintf(text, sizeof text, "%.0f", double(limit));
    else
        std::snprintf(text, sizeof text, "%.2f", double(limit));
    prompt.preset = text;
    return prompt;
}

LimitResult CheckLimit(const ParamItem& item, const ParamRow& row, bool high,
                       const std::string& text)
{
    LimitResult result;
    // Empty text means the item's own limit.
    double x = high ? item.Max() : item.Min();
    if (!text.empty()) {
        char* end = nullptr;
        x = std::strtod(text.c_str(), &end);
        // An unmoved end means no number was read. Text after a number is ignored, and infinities,
        // NaN and overflow are refused.
        if (end == text.c_str() || !std::isfinite(x)) {
            result.refusal = "Invalid value";
            return result;
        }
    }
    const float value = RoundLimit(x);
    const float other = high ? row.low : row.high;
    const bool otherSet = !IsUnset(other, !high);
    if (!high && otherSet && value > other) {
        result.refusal = "Cannot set lower limit greater than upper limit.";
        return result;
    }
    if (high && otherSet && !(value >= other)) {
        result.refusal = "Cannot set upper limit less than lower limit.";
        return result;
    }
    // Limits that differ as displayed can still convert to one raw value. Equal limits also end
    // here, since both order checks let them through.
    if (otherSet && item.ValueToRaw(value) == item.ValueToRaw(other)) {
        result.refusal = "The upper and lower limits are not sufficiently different.";
        return result;
    }
    result.accepted = true;
    result.value = value;
    return result;
}

int ReadUpdateRate(const std::string& parameterName)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    int rate = DefaultUpdateRate;
    registry.ReadWriteInteger(qyr::model::RegLayout::UpdateRates, parameterName, false, &rate);
    // A stored rate outside 0..7, the range SetRate accepts, falls back to the default.
    return rate >= 0 && rate <= 7 ? rate : DefaultUpdateRate;
}

void SaveUpdateRate(const std::string& parameterName, int rate)
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteInteger(qyr::model::RegLayout::UpdateRates, parameterName, true, &rate);
}

std::optional<char> FilterValueChar(char c)
{
    if ((c >= '0' && c <= '9') || c == '.' || (c >= 'A' && c <= 'F') || c == 'x')
        return c;
    if (c >= 'a' && c <= 'f')
        return char(c - 'a' + 'A');
    if (c == 'X')
        return 'x';
    // Control characters such as backspace pass unchanged. The unsigned cast keeps bytes from 0x80
    // up from counting as negative and slipping through.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return c;
    return std::nullopt;
}

} // namespace qyr::setup
