#include "logprog/model/MathsLibrary.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/MathsEquation.h"

#include <algorithm>
#include <map>
#include <optional>

namespace qyr::logmodel {

namespace {

using namespace dataitems;

// The most characters a name value holds.
constexpr size_t MaxName = 254;

std::string Fit(std::string text)
{
    if (text.size() > MaxName)
        text.resize(MaxName);
    return text;
}

// The channel's reference items: number to key name. The equation's reference counts only
// when it names an equation item.
std::map<uint16_t, std::string> ReferenceNames(SessionHandle session)
{
    std::map<uint16_t, std::string> names;
    const uint16_t count = vlm::GetItemCount(Reference, session);
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(Reference, i, session))
            break;
        uint16_t number = 0;
        uint16_t type = 0;
        std::string name;
        vlm::GetU16(TargetType, type, session);
        if (vlm::GetU16(ReferenceNumber, number, session) && vlm::GetText(Name, name, session) &&
            (number != ScalingRef || type == Equation))
            names.emplace(number, std::move(name));
        vlm::CloseItem(session);
    }
    return names;
}

// An equation item as stored: its limits and its token items (a code, a constant, or
// neither for an item of no known kind).
struct StoredEquation
{
    std::string name;
    uint8_t autoRange = 1;
    double minimum = 0;
    double maximum = 0;
    struct Token
    {
        std::optional<uint16_t> code;
        std::optional<double> constant;
    };
    std::vector<Token> tokens;
};

// The equation at the cursor (kept there).
StoredEquation ReadStoredEquation(SessionHandle session)
{
    StoredEquation e;
    vlm::GetText(Name, e.name, session);
    vlm::GetU8(mathsitems::AutoRange, e.autoRange, session);
    vlm::GetF64(mathsitems::FixedMinimum, e.minimum, session);
    vlm::GetF64(mathsitems::FixedMaximum, e.maximum, session);
    const uint16_t count = vlm::GetItemCount(mathsitems::Token, session);
    if (count == 0 || !vlm::OpenItem(mathsitems::Token, 0, session))
        return e;
    for (uint16_t i = 0; i < count; ++i) {
        if (i > 0 && !vlm::NextItem(session))
            break;
        StoredEquation::Token token;
        uint16_t code = 0;
        double value = 0;
        if (vlm::GetU16(mathsitems::Code, code, session))
            token.code = code;
        else if (vlm::GetF64(mathsitems::Value, value, session))
            token.constant = value;
        e.tokens.push_back(token);
    }
    vlm::CloseItem(session);
    return e;
}

// The row of a channel from its equation and its references.
void TakeEquation(const StoredEquation& e, const std::map<uint16_t, std::string>& inputs,
                  TMaths& row)
{
    row.AutoRange = e.autoRange ? 1 : 0;
    row.Minimum = row.AutoRange ? 0 : e.minimum;
    row.Maximum = row.AutoRange ? 65535 : e.maximum;
    uint16_t input = 0;
    for (const auto& token : e.tokens) {
        if (token.code && *token.code != 0) {
            row.Elements.push_back(TMathsItems::MakeToken(*token.code));
        } else if (token.code) {
            auto name = inputs.find(++input);
            if (name != inputs.end())
                row.Elements.push_back(TMathsItems::MakeInput(name->second));
        } else if (token.constant) {
            row.Elements.push_back(TMathsItems::MakeConstant(*token.constant));
        }
    }
}

// Walks the root's items of a type in order, the cursor on each in turn.
template <typename Visit> void ForEachItem(SessionHandle session, uint16_t type, Visit visit)
{
    vlm::GotoRoot(session);
    const uint16_t count = vlm::GetItemCount(type, session);
    if (count == 0 || !vlm::OpenItem(type, 0, session))
        return;
    for (uint16_t i = 0; i < count; ++i) {
        if (i > 0 && !vlm::NextItem(session))
            break;
        visit();
    }
    vlm::GotoRoot(session);
}

bool AddItem(uint16_t type, SessionHandle session)
{
    return vlm::InsertItemBlocks(type, 1, session) && vlm::OpenItem(type, 65535, session);
}

bool AddReference(uint16_t number, uint16_t targetType, const std::string& name,
                  SessionHandle session)
{
    return AddItem(Reference, session) && vlm::PutU16(ReferenceNumber, number, session) &&
           vlm::PutU16(TargetType, targetType, session) && vlm::PutText(Name, name, session) &&
           vlm::CloseItem(session);
}

bool WriteEquation(const TMaths& row, SessionHandle session)
{
    if (!AddItem(Equation, session) ||
        !vlm::PutText(Name, Fit(EquationNameOf(row.Name)), session) ||
        !vlm::PutU8(mathsitems::AutoRange, row.AutoRange ? 1 : 0, session) ||
        !vlm::PutF64(mathsitems::FixedMinimum, row.Minimum, session) ||
        !vlm::PutF64(mathsitems::FixedMaximum, row.Maximum, session))
        return false;
    for (const auto& item : row.Elements) {
        if (!AddItem(mathsitems::Token, session))
            return false;
        bool ok = true;
        if (item.Kind == TMathsItems::TokenKind)
            ok = vlm::PutU16(mathsitems::Code, item.Token, session);
        else if (item.Kind == TMathsItems::ConstantKind)
            ok = vlm::PutF64(mathsitems::Value, item.Value, session);
        else
            ok = vlm::PutU16(mathsitems::Code, MathsToken::Input, session);
        if (!ok || !vlm::CloseItem(session))
            return false;
    }
    return vlm::CloseItem(session);
}

bool WriteChannel(const TMaths& row, SessionHandle session)
{
    if (!AddItem(Channel, session) || !vlm::PutText(Name, Fit(row.Name), session) ||
        !AddReference(ScalingRef, Equation, Fit(EquationNameOf(row.Name)), session))
        return false;
    uint16_t number = 0;
    for (const auto& item : row.Elements) {
        if (item.Kind == TMathsItems::InputKind &&
            !AddReference(++number, Channel, Fit(item.Text), session))
            return false;
    }
    return vlm::CloseItem(session);
}

} // namespace

std::string EquationNameOf(const std::string& channel)
{
    return "*EQ" + channel;
}

bool IsMathsLibrary(SessionHandle session)
{
    return vlm::GotoRoot(session) && vlm::GetItemCount(Equation, session) > 0;
}

std::vector<TMaths> ReadMathsLibrary(SessionHandle session)
{
    std::vector<TMaths> rows;
    if (!vlm::GotoRoot(session))
        return rows;
    // One pass over the equations and one over the channels: a reference is followed by
    // name here, as the library would find it, without a search of the session per channel.
    // Rows of one name save equations of one name, one per row in row order: the k-th channel
    // that names an equation takes the k-th equation of that name (the last one when there
    // are fewer), so a row does not read back another row's equation.
    std::vector<StoredEquation> equations;
    std::map<std::string, std::vector<size_t>> byName;
    std::map<std::string, size_t> taken;
    ForEachItem(session, Equation, [&] {
        equations.push_back(ReadStoredEquation(session));
        byName[equations.back().name].push_back(equations.size() - 1);
    });
    ForEachItem(session, Channel, [&] {
        TMaths row;
        // A row without an equation reads as a new one: auto range over the full range.
        row.Maximum = 65535;
        vlm::GetText(Name, row.Name, session);
        const auto references = ReferenceNames(session);
        const auto reference = references.find(ScalingRef);
        if (reference != references.end()) {
            const auto equation = byName.find(reference->second);
            if (equation != byName.end()) {
                const std::vector<size_t>& named = equation->second;
                const size_t k = std::min(taken[reference->second]++, named.size() - 1);
                TakeEquation(equations[named[k]], references, row);
            }
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

bool BuildLibrary(const std::vector<TMaths>& rows, SessionHandle& session)
{
    SessionHandle built = -1;
    if (!vlm::NewSession(built))
        return false;
    bool ok = true;
    if (rows.empty()) {
        // A root without items, so the saved library still opens (and applies nothing).
        ok = vlm::InsertItemBlocks(Equation, 1, built) && vlm::DeleteItem(Equation, 0, built);
    }
    for (const auto& row : rows)
        ok = ok && vlm::GotoRoot(built) && WriteEquation(row, built);
    for (const auto& row : rows)
        ok = ok && vlm::GotoRoot(built) && WriteChannel(row, built);
    if (!ok) {
        vlm::CloseSession(built);
        return false;
    }
    vlm::GotoRoot(built);
    session = built;
    return true;
}

std::vector<std::string> SetupChannelNames(SessionHandle session)
{
    std::vector<std::string> names;
    const uint16_t count = vlm::GetItemCount(Channel, session);
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(Channel, i, session))
            break;
        std::string name;
        if (vlm::GetText(Name, name, session))
            names.push_back(std::move(name));
        vlm::CloseItem(session);
    }
    return names;
}

} // namespace qyr::logmodel
