/*
 * Converts engineering values to the unit shown to the user and back. Each scalar applies its own
 * stage, which is a fixed multiplier and offset, a lookup table or values computed from sources,
 * and passes the result to the scalar it is chained to; FromUser runs the stages in reverse. Units
 * and decimals come from the end of the chain, since that stage gives the final number. Setters
 * depend on order: SetVariable before the source setters, SetChainIndex before SetChain.
 */
#include "calprog/model/User.h"

#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <utility>

namespace qyr::model {

namespace {

const size_t NameLength = 19;
const size_t UnitsLength = 5;
const size_t FormatLength = 11;

// Ends the text at its first NUL or at length, whichever comes first. Without a NUL, find gives
// npos, the largest size_t, so min picks length, and substr stops at the end of a shorter text.
std::string Cut(const std::string& text, size_t length)
{
    return text.substr(0, std::min(length, text.find('\0')));
}

} // namespace

User::User(const std::string& name, const std::string& units, float multiplier, float offset,
           uint8_t enabled, uint8_t fp, uint8_t hasLookupTable)
    : name(Cut(name, NameLength)), units(Cut(units, UnitsLength)), multiplier(multiplier),
      offset(offset), enabled(enabled), fp(fp), hasLookupTable(hasLookupTable)
{}

// A non-empty source name is what makes the scalar variable. Only the name is kept here:
// multSource and offsetSource stay -1 until their setters are given the option indexes.
User::User(const UserConst& record)
    : User(record.Name, record.Units, static_cast<float>(record.Multiplier),
           static_cast<float>(record.Offset), record.Enabled, record.Fp, record.HasLookupTable)
{
    if (!record.MultSourceName.empty()) {
        variable = 1;
        variableMultiplier = 1;
        multSourceName = record.MultSourceName;
        multGain = record.MultGain;
        multBias = record.MultBias;
        multProduct = record.MultProduct;
    }
    if (!record.OffsetSourceName.empty()) {
        variable = 1;
        variableOffset = 1;
        offsetSourceName = record.OffsetSourceName;
        offsetGain = record.OffsetGain;
        offsetBias = record.OffsetBias;
        offsetProduct = record.OffsetProduct;
    }
    formatText = Cut(record.Format, FormatLength);
    if (!formatText.empty())
        formatter = std::make_unique<Formatter>(formatText);
    chainIndex = record.ChainIndex;
    chained = chainIndex != -1;
}

// Units and decimals are read through the chain, so the copy stores those of the chain's end as
// its own. The next scalar is shared with the original, while the formatter has a single owner and
// is built again from its text.
User::User(const User& other)
    : name(other.name), units(other.Units()), multiplier(other.multiplier), offset(other.offset),
      enabled(other.enabled), fp(other.ShowsDecimals()), hasLookupTable(other.hasLookupTable),
      lookupTable(other.lookupTable), variable(other.variable),
      variableMultiplier(other.variableMultiplier), variableOffset(other.variableOffset),
      multSource(other.multSource), offsetSource(other.offsetSource), multGain(other.MultGain()),
      multBias(other.MultBias()), offsetGain(other.OffsetGain()), offsetBias(other.OffsetBias()),
      multProduct(other.multProduct), offsetProduct(other.offsetProduct),
      multSourceName(other.multSourceName), offsetSourceName(other.offsetSourceName),
      multSourceValue(other.multSourceValue), offsetSourceValue(other.offsetSourceValue),
      formatText(other.formatText), chained(other.chained),
      chain(other.chained ? other.chain : nullptr), chainIndex(other.chainIndex)
{
    if (!formatText.empty())
        formatter = std::make_unique<Formatter>(formatText);
}

bool User::Read(std::istream& in)
{
    if (!hasLookupTable)
        return true;
    std::unique_ptr<FuncTable> table;
    const bool ok = FuncTable::Read(in, &table);
    SetLookupTable(std::move(table));
    return ok;
}

void User::SetLookupTable(std::shared_ptr<FuncTable> table)
{
    lookupTable = std::move(table);
    // A scalar that says it has a table but has none converts by its multiplier and offset.
    hasLookupTable = lookupTable != nullptr;
}

bool User::SetMultiplier(float value)
{
    multiplier = value;
    return true;
}

bool User::SetOffset(float value)
{
    offset = value;
    return true;
}

bool User::SetUnits(const std::string& text)
{
    units = Cut(text, UnitsLength);
    return true;
}

bool User::SetEnabled(uint8_t value)
{
    enabled = value;
    return true;
}

bool User::SetShowDecimals(uint8_t value)
{
    fp = value;
    return true;
}

// Drops both source indexes on each call, even one that repeats the value, so the sources must be
// set afterwards.
bool User::SetVariable(uint8_t value)
{
    variable = value;
    multSource = -1;
    offsetSource = -1;
    return true;
}

bool User::SetVariableMultiplier(uint8_t value)
{
    if (!variable)
        return false;
    variableMultiplier = value;
    multSource = -1;
    return true;
}

bool User::SetVariableOffset(uint8_t value)
{
    if (!variable)
        return false;
    variableOffset = value;
    offsetSource = -1;
    return true;
}

bool User::SetMultSource(int index)
{
    if (!variable)
        return false;
    multSource = index;
    return true;
}

bool User::SetOffsetSource(int index)
{
    if (!variable)
        return false;
    offsetSource = index;
    return true;
}

bool User::SetMultGain(double value)
{
    if (!variable)
        return false;
    multGain = value;
    return true;
}

bool User::SetMultBias(double value)
{
    if (!variable)
        return false;
    multBias = value;
    return true;
}

bool User::SetOffsetGain(double value)
{
    if (!variable)
        return false;
    offsetGain = value;
    return true;
}

bool User::SetOffsetBias(double value)
{
    if (!variable)
        return false;
    offsetBias = value;
    return true;
}

bool User::SetMultProduct(uint8_t value)
{
    if (!variable)
        return false;
    multProduct = value;
    return true;
}

bool User::SetOffsetProduct(uint8_t value)
{
    if (!variable)
        return false;
    offsetProduct = value;
    return true;
}

bool User::SetMultSourceValue(double value)
{
    multSourceValue = value;
    return true;
}

bool User::SetOffsetSourceValue(double value)
{
    offsetSourceValue = value;
    return true;
}

// Forgets the linked scalar, because the pointer belonged to the old index; SetChain must link the
// new one.
bool User::SetChainIndex(int index)
{
    chainIndex = index;
    chained = index != -1;
    chain = nullptr;
    return true;
}

bool User::SetChain(User* next)
{
    if (!chained)
        return false;
    // A definition holds at most 32 scalars, so a walk this long has seen every one of them.
    const User* u = next;
    // The bound ends the walk when the scalars ahead loop among themselves without passing this
    // one. A null next skips the walk and is stored, which makes this scalar the end of its chain.
    for (int step = 0; u && step <= 2 * MaxChainDepth; ++step, u = u->chain) {
        if (u == this) {
            SetChainIndex(-1);
            return false;
        }
    }
    chain = next;
    return true;
}

// Callers count depth from 0, so the last link is followed at depth 31 and a conversion passes
// through at most 33 scalars.
const User* User::Next(int depth) const
{
    if (!chained || depth >= MaxChainDepth)
        return nullptr;
    return chain;
}

const std::string& User::Units() const
{
    const User* u = this;
    for (int depth = 0; const User* next = u->Next(depth); ++depth)
        u = next;
    return u->units;
}

bool User::ShowsDecimals() const
{
    const User* u = this;
    for (int depth = 0; const User* next = u->Next(depth); ++depth)
        u = next;
    return u->fp != 0;
}

// In quotient mode the gain is divided by the source: gain 10, source 4 and bias 0.5 give 10 / 4 +
// 0.5 = 3. A source of 0 leaves the gain undivided, and a sum of 0 becomes 1, because FromUserAt
// divides by this result.
double User::EffectiveMultiplier() const
{
    if (!variable || !variableMultiplier)
        return multiplier;
    double m;
    if (multProduct)
        m = multSourceValue * multGain;
    else
        m = multSourceValue == 0 ? multGain : multGain / multSourceValue;
    m += multBias;
    return m == 0 ? 1.0 : m;
}

double User::EffectiveOffset() const
{
    if (!variable || !variableOffset)
        return offset;
    double o;
    if (offsetProduct)
        o = offsetSourceValue * offsetGain;
    else
        o = offsetSourceValue == 0 ? offsetGain : offsetGain / offsetSourceValue;
    return o + offsetBias;
}

float User::ToUser(float value) const
{
    return ToUserAt(value, 0);
}

// A disabled scalar returns its input and does not follow its chain either. The variable form
// comes before a table, and a table is looked up by the whole part of x.
float User::ToUserAt(float x, int depth) const
{
    if (!enabled)
        return x;
    float r;
    if (variable)
        r = static_cast<float>(x * EffectiveMultiplier() + EffectiveOffset());
    else if (HasFuncTable())
        r = lookupTable->ToValue(TruncToInt(x));
    else
        r = static_cast<float>(double(x) * multiplier + offset);
    if (const User* next = Next(depth))
        r = next->ToUserAt(r, depth + 1);
    return r;
}

float User::FromUser(float value) const
{
    return FromUserAt(value, 0);
}

// Undoes the chain from its far end. With multiplier 2 and offset 10 chained to 0.5 and 1, ToUser
// turns 5 into 20 and then 11; back, 11 becomes (11 - 1) / 0.5 = 20 and then (20 - 10) / 2 = 5.
float User::FromUserAt(float y, int depth) const
{
    if (!enabled)
        return y;
    if (const User* next = Next(depth))
        y = next->FromUserAt(y, depth + 1);
    if (HasFuncTable())
        return static_cast<float>(lookupTable->ToRaw(y));
    if (!variable)
        return static_cast<float>((double(y) - offset) / multiplier);
    return static_cast<float>((y - EffectiveOffset()) / EffectiveMultiplier());
}

bool User::IsIncreasing() const
{
    return IsIncreasingAt(0);
}

bool User::IsIncreasingAt(int depth) const
{
    bool increasing;
    if (variable && variableMultiplier) {
        const double m = multProduct            ? multSourceValue * multGain
                         : multSourceValue == 0 ? multGain
                                                : multGain / multSourceValue;
        // A sum of 0 counts as increasing, which agrees with the 1 that EffectiveMultiplier puts
        // in its place.
        increasing = m + multBias >= 0;
    } else {
        increasing = multiplier >= 0;
    }
    // Each decreasing stage reverses the direction once, so two of them, say multipliers -1 and
    // -2, rise again.
    if (const User* next = Next(depth); next && !next->IsIncreasingAt(depth + 1))
        increasing = !increasing;
    return increasing;
}

std::string User::Format(double value) const
{
    return formatter ? formatter->Format(value) : "-";
}

} // namespace qyr::model
