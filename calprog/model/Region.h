#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace qyr::model {

// One memory region of the ECU that the calibration image mirrors.
template <class AddressT> class Region
{
public:
    // name is 20 bytes, copied unchanged when given (it need not end in NUL); the spare byte
    // has no use.
    Region(uint16_t size, const AddressT& start, const AddressT& checksumAddress, const char* name,
           uint8_t /*spare*/)
        : size(size), start(start), end(start), checksumAddress(checksumAddress)
    {
        if (name)
            std::memcpy(this->name.data(), name, this->name.size());
        this->start.SetFlag7(1);
        this->start.SetRead();
        end.ClearWord();
        end.SetRead();
        end.SetFlag7(1);
        // One byte per step: the word flag is clear.
        if (size > 0)
            end.Add(size - 1);
    }

    uint16_t Size() const { return size; }
    const std::array<char, 20>& NameBytes() const { return name; }
    std::string Name() const { return std::string(name.data(), strnlen(name.data(), name.size())); }
    const AddressT& Start() const { return start; }
    // The last byte of the region.
    const AddressT& End() const { return end; }
    const AddressT& ChecksumAddress() const { return checksumAddress; }

    // By 13-bit address; the flags take no part.
    bool Contains(const AddressT& address) const
    {
        return size != 0 && start <= address && address <= end;
    }

private:
    uint16_t size;
    std::array<char, 20> name{};
    AddressT start;
    AddressT end;
    AddressT checksumAddress;
};

} // namespace qyr::model
