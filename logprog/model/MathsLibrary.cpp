#include "MathsLibrary.h"

#include "DataAccess.h"
#include "MathsEquation.h"

#include <map>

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

// The channel's reference items: number to key name, and whether 65 is among them.
std::map<uint16_t, std::string> ReferenceNames(SessionHandle session)
{
    std::map<uint16_t, std::string> names;
    const uint16_t count = vlm::GetItemCount(Reference, session);
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(Reference, i, session))
            break;
        uint16_t number = 0;
        std::string name;
        if (vlm::GetU16(ReferenceNumber, number, session) && vlm::GetText(Name, name, session))
            names.emplace(number, std::move(name));
        vlm::CloseItem(session);
    }
    return names;
}

// Reads the equation at the cursor into row.
void ReadEquation(SessionHandle session, const std::map<uint16_t, std::string>& inputs, TMaths& row)
{
    uint8_t autoRange = 1;
    vlm::GetU8(mathsitems::AutoRange, autoRange, session);
    row.AutoRange = autoRange ? 1 : 0;
    if (row.AutoRange) {
        row.Minimum = 0;
        row.Maximum = 65535;
    } else {
        vlm::GetF64(mathsitems::FixedMinimum, row.Minimum, session);
        vlm::GetF64(mathsitems::FixedMaximum, row.Maximum, session);
    }
    const uint16_t count = vlm::GetItemCount(mathsitems::Token, session);
    uint16_t input = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(mathsitems::Token, i, session))
            break;
        uint16_t code = 0;
        double value = 0;
        if (vlm::GetU16(mathsitems::Code, code, session)) {
            if (code != 0) {
                row.Elements.push_back(TMathsItems::MakeToken(code));
            } else {
                auto name = inputs.find(++input);
                if (name != inputs.end())
                    row.Elements.push_back(TMathsItems::MakeInput(name->second));
            }
        } else if (vlm::GetF64(mathsitems::Value, value, session)) {
            row.Elements.push_back(TMathsItems::MakeConstant(value));
        }
        vlm::CloseItem(session);
    }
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
    const uint16_t count = vlm::GetItemCount(Channel, session);
    for (uint16_t i = 0; i < count; ++i) {
        vlm::GotoRoot(session);
        if (!vlm::OpenItem(Channel, i, session))
            break;
        TMaths row;
        // A row without an equation reads as a new one: auto range over the full range.
        row.Maximum = 65535;
        vlm::GetText(Name, row.Name, session);
        const auto references = ReferenceNames(session);
        if (references.count(ScalingRef) && vlm::GotoReference(ScalingRef, session))
            ReadEquation(session, references, row);
        rows.push_back(std::move(row));
    }
    vlm::GotoRoot(session);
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
