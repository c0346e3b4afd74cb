/*
 * Adds and removes rows of the setup by editing items in the model's session, whose cursor decides
 * which item a call works on. Add inserts an item, opens it to write its defaults, closes it, and
 * then appends an unnamed row to the page's list and notes an event. Delete goes the other way: it
 * turns a grid row into an item index, removes the item and rebuilds the list. Every successful
 * OpenItem has to be paired with a CloseItem, or the calls that follow would work inside the wrong
 * item.
 */
#include "logprog/setup/SetupPages.h"

#include "logprog/setup/SetupGroups.h"
#include "logprog/setup/SetupOperations.h"

#include "platform/os/MessageBox.h"

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// The newest child of a type: InsertItemBlocks appends at the end.
constexpr int32_t NewestItem = 65535;
constexpr uint16_t IntegratorFlag = 1082;
constexpr uint16_t IntegratorLow = 1087;
constexpr uint16_t IntegratorHigh = 1088;
constexpr uint16_t TokenCode = 1055;
// The number equals lightvalue::Limit, so an id identifies a value only together with the kind of
// item that is open.
constexpr uint16_t Constant = 1056;

// INTEGRATE( input * multiplier ), the multiplier 1.0 being token 4, under the open integrator.
void AppendIntegratorTokens(SessionHandle h)
{
    constexpr int Integrate = 41, Open = 5, Input = 0, Times = 3, Close = 6;
    // The -1 marks the place of the constant, which is stored as a number and has no token code.
    const int codes[] = {Integrate, Open, Input, Times, -1, Close};
    // The tokens are made in one block and then opened by index from 0, so the integrator must not
    // hold tokens yet. Add meets this by calling here right after inserting it.
    if (!vlm::InsertItemBlocks(item::Token, uint16_t(std::size(codes)), h))
        return;
    for (size_t k = 0; k < std::size(codes); ++k) {
        if (!vlm::OpenItem(item::Token, int32_t(k), h))
            continue;
        if (codes[k] < 0)
            vlm::PutF64(Constant, 1.0, h);
        else
            vlm::PutU16(TokenCode, uint16_t(codes[k]), h);
        vlm::CloseItem(h);
    }
}

} // namespace

int SetupPages::Add(SetupPage page, int tufoRateCode)
{
    const SessionHandle h = model_.H();
    const bool tufo = model_.LoggerType() == logger::Tufo;
    uint16_t type = 0;
    switch (page) {
    case SetupPage::Inputs:
        type = item::Input;
        break;
    case SetupPage::Scalars:
        type = item::Scalar;
        break;
    case SetupPage::Functions:
        type = item::FunctionTable;
        break;
    case SetupPage::Bitmask:
        type = item::Bitmask;
        break;
    case SetupPage::Integrators:
        type = item::Integrator;
        break;
    case SetupPage::Outputs:
        type = item::Output;
        break;
    // Pages without rows leave here, before anything is inserted. That is why the default branches
    // of the two later switches can stand for outputs.
    default:
        return -1;
    }
    if (!vlm::InsertItemBlocks(type, 1, h) || !vlm::OpenItem(type, NewestItem, h))
        return -1;
    switch (page) {
    case SetupPage::Inputs:
        // For the other loggers a new input keeps what InsertItemBlocks gave it.
        if (tufo) {
            vlm::PutU16(value::InputWord, 0xB000, h);
            vlm::PutU8(value::SlotMask, 0, h);
            vlm::PutU8(value::TufoSourceType, 0, h);
        }
        break;
    case SetupPage::Scalars:
        vlm::PutU8(value::Resolution, 0, h);
        vlm::PutF64(value::Multiplier, 1.0, h);
        vlm::PutF64(value::Offset, 0.0, h);
        vlm::PutF64(value::Minimum, 0.0, h);
        vlm::PutF64(value::Maximum, 65535.0, h);
        break;
    case SetupPage::Functions:
        vlm::PutU8(value::Resolution, 0, h);
        vlm::PutF64(value::Minimum, 0.0, h);
        vlm::PutF64(value::Maximum, 65535.0, h);
        break;
    case SetupPage::Bitmask:
        vlm::PutU16(value::Mask, 1, h);
        vlm::PutF64(value::Multiplier, 1.0, h);
        vlm::PutF64(value::Offset, 0.0, h);
        vlm::PutF64(value::Minimum, 0.0, h);
        vlm::PutF64(value::Maximum, 65535.0, h);
        break;
    case SetupPage::Integrators:
        vlm::PutU8(IntegratorFlag, 0, h);
        vlm::PutU8(value::Resolution, 0, h);
        vlm::PutF64(IntegratorLow, 0.0, h);
        vlm::PutF64(IntegratorHigh, 65535.0, h);
        AppendIntegratorTokens(h);
        break;
    default:
        vlm::PutU16(value::ChannelFlag, 1, h);
        if (tufo)
            vlm::PutU8(value::Rate, uint8_t(tufoRateCode), h);
        break;
    }
    vlm::CloseItem(h);
    // Counted after CloseItem, because the count covers the children of the item under the cursor.
    // With three scalars at 0 to 2, the new one makes the count 4 and its index 3.
    const int index = vlm::GetItemCount(type, h) - 1;
    // A new row is listed at the end, unnamed, until the next rebuild sorts it.
    switch (page) {
    // Inputs have no row list: they are shown in item order, so the row is simply the index plus
    // one.
    case SetupPage::Inputs:
        model_.Note(SetupEvent::InputAdded);
        break;
    case SetupPage::Scalars:
        model_.ScalarList.push_back({"", index});
        model_.Note(SetupEvent::ScalarAdded);
        break;
    case SetupPage::Functions:
        model_.FunctionList.push_back({"", index});
        model_.Note(SetupEvent::FunctionTableAdded);
        break;
    case SetupPage::Bitmask:
        model_.BitmaskList.push_back({"", index});
        model_.Note(SetupEvent::BitmaskAdded);
        return int(model_.BitmaskList.size());
    case SetupPage::Integrators:
        model_.IntegratorList.push_back({"", index});
        model_.Note(SetupEvent::IntegratorAdded);
        return int(model_.IntegratorList.size());
    default:
        model_.OutputList.push_back({"", index});
        model_.Note(SetupEvent::OutputAdded);
        return int(model_.OutputList.size());
    }
    return page == SetupPage::Inputs    ? index + 1
           : page == SetupPage::Scalars ? int(model_.ScalarList.size())
                                        : int(model_.FunctionList.size());
}

bool SetupPages::Delete(SetupPage page, int row)
{
    if (row < 1)
        return false;
    // Lists are sorted, so a row says nothing about the item's index, which is kept in object. If
    // the list holds objects 4 and 0, row 2 gives item 0; a row past the end gives -1.
    const auto entry = [row](const RowList& list) {
        return row <= int(list.size()) ? list[size_t(row - 1)].object : -1;
    };
    switch (page) {
    case SetupPage::Inputs:
        if (row > vlm::GetItemCount(item::Input, model_.H()) ||
            !model_.DeleteItem(item::Input, row - 1))
            return false;
        model_.Note(SetupEvent::InputDeleted);
        return true;
    case SetupPage::Scalars: {
        const int index = entry(model_.ScalarList);
        if (index < 0 || !model_.DeleteItem(item::Scalar, index))
            return false;
        // Deleting an item moves the later ones down by one, so the indexes stored in the old list
        // no longer fit. The list is rebuilt before the event is noted, and a refused deletion
        // leaves both alone.
        model_.ScalarList = SortedRowList(model_, item::Scalar);
        model_.Note(SetupEvent::ScalarDeleted);
        return true;
    }
    case SetupPage::Functions: {
        const int index = entry(model_.FunctionList);
        if (index < 0 || !model_.DeleteItem(item::FunctionTable, index))
            return false;
        model_.FunctionList = SortedRowList(model_, item::FunctionTable);
        model_.Note(SetupEvent::FunctionTableDeleted);
        return true;
    }
    case SetupPage::Bitmask: {
        const int index = entry(model_.BitmaskList);
        if (index < 0 || !model_.DeleteItem(item::Bitmask, index))
            return false;
        model_.BitmaskList = SortedRowList(model_, item::Bitmask);
        model_.Note(SetupEvent::BitmaskDeleted);
        return true;
    }
    case SetupPage::Integrators: {
        const int index = entry(model_.IntegratorList);
        if (index < 0 || !model_.DeleteItem(item::Integrator, index))
            return false;
        model_.IntegratorList = SortedRowList(model_, item::Integrator);
        model_.Note(SetupEvent::IntegratorDeleted);
        return true;
    }
    case SetupPage::Outputs: {
        const int index = entry(model_.OutputList);
        // Outputs go their own way because other outputs and the output groups can refer to them.
        return index >= 0 && DeleteOutput(index);
    }
    default:
        return false;
    }
}

bool SetupPages::DeleteOutput(int index)
{
    const SessionHandle h = model_.H();
    // Asked before anything changes, so a refusal leaves the setup as it was.
    const std::string users = rates_.ReferencingOutputNames(index);
    if (!users.empty()) {
        os::ShowMessage("This output is required by the following outputs: " + users +
                            ". It cannot be deleted unless these references are changed.",
                        "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
        return false;
    }
    // The name must be read while the item still exists, since group members refer to an output by
    // name and not by index.
    std::string name;
    if (vlm::OpenItem(item::Output, index, h)) {
        vlm::GetText(value::Name, name, h);
        vlm::CloseItem(h);
    }
    // An unnamed output is skipped, as an empty name would match any group member whose name is
    // empty too.
    if (!name.empty())
        RemoveFromGroups(name);
    if (!vlm::DeleteItem(item::Output, index, h))
        return false;
    model_.OutputList = BuildOutputList(model_);
    model_.Note(SetupEvent::OutputDeleted);
    return true;
}

void SetupPages::RemoveFromGroups(const std::string& output)
{
    const SessionHandle h = model_.H();
    // Groups are the Token items directly under the item at the cursor, and their members are
    // Token items one level further down, hence the same type in both loops.
    const int groups = vlm::GetItemCount(item::Token, h);
    for (int g = 0; g < groups; ++g) {
        if (!vlm::OpenItem(item::Token, g, h))
            continue;
        // From the last member down, so a deletion leaves the indexes still to visit alone.
        for (int m = vlm::GetItemCount(item::Token, h) - 1; m >= 0; --m) {
            std::string member;
            bool match = false;
            // The member is closed again before it is deleted, because DeleteItem takes an index
            // among the children of the open group. The loop runs on after a match, so a name
            // listed twice is removed twice; a group left empty stays.
            if (vlm::OpenItem(item::Token, m, h)) {
                match = vlm::GetText(value::Name, member, h) && member == output;
                vlm::CloseItem(h);
            }
            if (match)
                vlm::DeleteItem(item::Token, m, h);
        }
        vlm::CloseItem(h);
    }
}

} // namespace qyr::logsetup
