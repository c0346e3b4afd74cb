/*
 * Writes options, table and map cells, name characters and raw bytes of the current calibration by
 * one of two routes. Option and cell writes look the item up by index, merge a bit field with its
 * stored neighbours, then hand the result to the link window if one is open, else to the image.
 * The routes do not back each other up: when the link window returns false, the image is not
 * tried. An option that was written also feeds the variable user scalars that depend on it.
 */
#include "calprog/model/WriteServices.h"

#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"

namespace qyr::model {

namespace {

int Merge(const IniMap<Stdcom>* image, const ComType<Stdcom>& item, bool readable, int current,
          int raw)
{
    if (!image || !item.IsBitField() || !readable)
        return raw;
    // With mask 0x0C, raw 0x04 and stored 0xF3, the field gives 0x04 and the neighbours 0xF3, so
    // 0xF7 is written. The two parts share no bit, so the addition cannot carry.
    const int mask = item.Mask();
    return (raw & mask) + (current & (0xFFFF - mask));
}

// A variable user scalar fed by the written option takes the option's new engineering value
// at once, so that everything shown through it is rebuilt in the new units.
void FeedVariableScalars(Ini<Stdcom>& definition, int optionIndex, int raw)
{
    // Not checked for null: the caller has already resolved the same index in the same definition.
    const Option<Stdcom>* option = definition.GetOption(optionIndex);
    const double value = static_cast<float>(option->RawToDisplayValue(raw));
    for (int i = 0; i < definition.UserCount(); ++i) {
        User* scalar = definition.GetUser(i);
        if (!scalar || !scalar->IsVariable())
            continue;
        // The two tests are independent, since one scalar may take both its multiplier and its
        // offset from this option. Each refresh follows its setter, so the views rebuild from the
        // new value.
        if (scalar->IsVariableMultiplier() && scalar->MultSource() == optionIndex) {
            scalar->SetMultSourceValue(value);
            RefreshAllViews();
        }
        if (scalar->IsVariableOffset() && scalar->OffsetSource() == optionIndex) {
            scalar->SetOffsetSourceValue(value);
            RefreshAllViews();
        }
    }
}

void TellOutputOptionWritten(const Option<Stdcom>& option)
{
    if (MainWindowLink* main = MainFormLink())
        main->OutputOptionWritten(option.Name());
}

} // namespace

int MergeTableCellBits(const IniMap<Stdcom>* image, const Table<Stdcom>& table, int cell, int raw)
{
    int current = 0;
    // The sign test must come before the cast, which would turn cell -1 into 4294967295. When
    // nothing is read, Merge ignores current and returns raw.
    const bool readable =
        image && cell >= 0 && image->ReadTableCell(table, unsigned(cell), current);
    return Merge(image, table, readable, current, raw);
}

int MergeMapCellBits(const IniMap<Stdcom>* image, const Map<Stdcom>& map, int x, int y, int raw)
{
    int current = 0;
    const bool readable =
        image && x >= 0 && y >= 0 && image->ReadMapCell(map, unsigned(x), unsigned(y), current);
    return Merge(image, map, readable, current, raw);
}

bool WriteOptionValue(int optionIndex, int raw)
{
    Ini<Stdcom>* definition = CurrentIni();
    const Option<Stdcom>* option = definition ? definition->GetOption(optionIndex) : nullptr;
    if (!option)
        return false;
    IniMap<Stdcom>* image = CurrentIniMap();
    // The image supplies the neighbouring bits even when the link window does the sending; without
    // an image raw goes out unmerged.
    const int merged = image ? image->MergeBitField(*option, raw) : raw;
    bool written = false;
    if (LinkWindow* link = CommsForm())
        written = link->SendOption(optionIndex, merged);
    else if (image)
        written = image->WriteOption(*option, merged, optionIndex);
    // The scalars get the merged value, the same one that was sent or stored, and keep their old
    // value if the write was refused.
    if (written)
        FeedVariableScalars(*definition, optionIndex, merged);
    TellOutputOptionWritten(*option);
    return written;
}

bool WriteTableCell(int tableIndex, int cell, int raw, int state)
{
    const Ini<Stdcom>* definition = CurrentIni();
    const Table<Stdcom>* table = definition ? definition->GetTable(tableIndex) : nullptr;
    if (!table)
        return false;
    IniMap<Stdcom>* image = CurrentIniMap();
    // Merging comes before the choice of route, so the link window and the image receive the same
    // value.
    const int merged = MergeTableCellBits(image, *table, cell, raw);
    if (LinkWindow* link = CommsForm())
        return link->SendTableCell(tableIndex, cell, merged, state);
    // A negative cell is outside the table: the image refuses it as a huge cell number.
    return image && image->WriteTableCell(*table, unsigned(cell), merged, state, tableIndex);
}

bool WriteMapCell(int mapIndex, int x, int y, int raw, int state)
{
    const Ini<Stdcom>* definition = CurrentIni();
    const Map<Stdcom>* map = definition ? definition->GetMap(mapIndex) : nullptr;
    if (!map)
        return false;
    IniMap<Stdcom>* image = CurrentIniMap();
    const int merged = MergeMapCellBits(image, *map, x, y, raw);
    if (LinkWindow* link = CommsForm())
        return link->SendMapCell(mapIndex, x, y, merged, state);
    return image && image->WriteMapCell(*map, unsigned(x), unsigned(y), merged, state, mapIndex);
}

bool WriteCalNameChar(int position, char character)
{
    // The link window is asked first and gets the position unchecked; the length test below guards
    // only the direct write to the image.
    if (LinkWindow* link = CommsForm())
        return link->SendCalNameChar(position, character);
    const Ini<Stdcom>* definition = CurrentIni();
    IniMap<Stdcom>* image = CurrentIniMap();
    // The name has a fixed length; a byte beyond it belongs to other calibration data, which
    // the link window refuses to touch as well.
    if (!definition || !image || position < 0 || position >= definition->CalNameLength())
        return false;
    return image->WriteCalNameByte(static_cast<uint8_t>(character), position);
}

bool WriteRawByte(const Stdcom& address, uint8_t byte)
{
    // The address is given outright, so no definition is needed, and the byte replaces the whole
    // stored byte without any bit-field merge.
    if (LinkWindow* link = CommsForm())
        return link->SendRawValue(address, byte, CellState::Undone);
    IniMap<Stdcom>* image = CurrentIniMap();
    return image && image->SetByteAndState(address, byte, CellState::Undone);
}

bool EndWriteStep()
{
    IniMap<Stdcom>* image = CurrentIniMap();
    if (!image)
        return false;
    image->GetUndo().EndStep();
    return true;
}

} // namespace qyr::model
