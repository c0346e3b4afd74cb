#pragma once

#include "calprog/model/ComType.h"

namespace qyr::model {

// The ECU's live data stream: EntryCount 16-bit entries, high byte first whatever the
// definition's byte order. Its address carries the word flag, so entry n lies 2n bytes on.
template <class AddressT> class DataStream : public ComType<AddressT>
{
public:
    DataStream(const std::string& name, const std::string& units, const AddressT& address,
               uint8_t readOnly, uint16_t entryCount)
        : ComType<AddressT>(name, units, address, 1.0f, 0.0f, readOnly, 0, 0, 0, 0, 0, 0, 0, 0.0,
                            0.0, -1, 0, -1, "", 0),
          entryCount(entryCount)
    {
        this->Address().SetWord();
    }

    uint16_t EntryCount() const { return entryCount; }

    // One-byte write of value bits 8-15 at entry n. Note the order: value before n.
    bool FirstByteCommand(uint8_t* out, int value, int n) const
    {
        if (n < 0 || n >= entryCount)
            return false;
        return Entry(n).ByteCommandAt(out, 0, value >> 8);
    }
    // One-byte write of value bits 0-7 at the byte after entry n.
    bool LastByteCommand(uint8_t* out, int value, int n) const
    {
        if (n < 0 || n >= entryCount)
            return false;
        return Entry(n).ByteCommandAt(out, 1, value);
    }

private:
    AddressT Entry(int n) const
    {
        AddressT entry(this->Address());
        entry.Add(n);
        return entry;
    }

    uint16_t entryCount;
};

} // namespace qyr::model
