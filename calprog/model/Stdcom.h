#pragma once

#include "filelib/VelmoraIds.h"

#include <cstdint>
#include <ostream>

namespace qyr::model {

class DLLInterface;

// The address interface of a calibration item. Only Stdcom implements it; the interface
// exists so that the definition templates can be written over any addressing scheme.
class Com
{
public:
    virtual ~Com() = default;

    virtual Com& SetRead() = 0;
    virtual Com& ClearRead() = 0;
    virtual Com& Add(int n) = 0;
    virtual Com& Sub(int n) = 0;
    virtual Com& Next() = 0;
    virtual Com& NextItem() = 0;
    virtual std::ostream& WriteTo(std::ostream& out) const = 0;
    virtual char* ToHex(char* buffer) const = 0;
    virtual int Page() const = 0;
    virtual int IsWord() const = 0;
    virtual int Flag7() const = 0;
    virtual int IsRead() const = 0;
    virtual uint8_t Low() const = 0;
    virtual bool SetPage(uint8_t page) = 0;
    virtual bool SetLow(uint8_t low) = 0;
    virtual bool SetWord() = 0;
    virtual bool ClearWord() = 0;
    virtual bool SetFlag7(uint8_t flag) = 0;
    virtual bool FromHex(const char* text) = 0;
    virtual uint8_t* Command(uint8_t* out, int value) const = 0;
    virtual bool FirstByteCommand(uint8_t* out, int value) const = 0;
    virtual bool LastByteCommand(uint8_t* out, int value) const = 0;
    virtual bool ReadCommand(uint8_t* out) const = 0;
    virtual bool ReadByteCommand(uint8_t* out) const = 0;
    virtual bool IsValid() const = 0;

    // Non-zero: a 16-bit item lies in memory and travels high byte first.
    uint8_t ByteOrder() const { return byteOrder; }
    void SetByteOrder(uint8_t order) { byteOrder = order; }

protected:
    Com() = default;
    explicit Com(uint8_t order) : byteOrder(order) {}
    Com(const Com&) = default;
    Com& operator=(const Com&) = default;

    uint8_t byteOrder = 1;
};

// The ECU address of a calibration item: a 13-bit address (5-bit page, low byte) with the
// flag bits the serial protocol reads in the first frame byte.
class Stdcom : public Com
{
public:
    static constexpr uint8_t PageMask = 0x1F;
    static constexpr uint8_t WordBit = 0x20;
    static constexpr uint8_t ReadBit = 0x40;
    static constexpr uint8_t Flag7Bit = 0x80;
    // The value identifier that holds an address in structured files.
    static constexpr uint16_t AddressValueId = velmora::ids::AddressId;

    // Page 0, low 0, a usable read address.
    Stdcom() : flags(Flag7Bit | ReadBit), low(0) {}
    Stdcom(uint8_t page, uint8_t lowByte, uint8_t word, uint8_t flag7, uint8_t read, uint8_t order);
    // From the raw frame bytes: flag byte first, then the low byte.
    Stdcom(uint8_t flagByte, uint8_t lowByte) : flags(flagByte), low(lowByte) {}
    Stdcom(const Stdcom& other) = default;
    // Takes the address and its flags; the target keeps its own byte order, which belongs
    // to the definition the address lives in.
    Stdcom& operator=(const Stdcom& other);

    Stdcom& SetRead() override;
    Stdcom& ClearRead() override;
    Stdcom& Add(int n) override;
    Stdcom& Sub(int n) override;
    Stdcom& Next() override;
    Stdcom& NextItem() override;
    std::ostream& WriteTo(std::ostream& out) const override;
    char* ToHex(char* buffer) const override;
    int Page() const override { return flags & PageMask; }
    int IsWord() const override { return (flags & WordBit) ? 1 : 0; }
    int Flag7() const override { return (flags & Flag7Bit) ? 1 : 0; }
    int IsRead() const override { return (flags & ReadBit) ? 1 : 0; }
    uint8_t Low() const override { return low; }
    bool SetPage(uint8_t page) override;
    bool SetLow(uint8_t lowByte) override;
    bool SetWord() override;
    bool ClearWord() override;
    bool SetFlag7(uint8_t flag) override;
    bool FromHex(const char* text) override;
    uint8_t* Command(uint8_t* out, int value) const override;
    bool FirstByteCommand(uint8_t* out, int value) const override;
    bool LastByteCommand(uint8_t* out, int value) const override;
    bool ReadCommand(uint8_t* out) const override;
    bool ReadByteCommand(uint8_t* out) const override;
    bool IsValid() const override { return true; }

    virtual bool SetRaw(const uint8_t* bytes);
    virtual bool ByteCommandAt(uint8_t* out, int n, int value) const;

    // Equality and order look at the 13-bit address only, never at the flags.
    bool operator==(const Stdcom& other) const { return Address() == other.Address(); }
    bool operator!=(const Stdcom& other) const { return !(*this == other); }
    bool operator<=(const Stdcom& other) const { return Address() <= other.Address(); }
    int OffsetFrom(const Stdcom& base) const { return Address() - base.Address(); }

    // Reads the address value of the current item of the default session. Without one the
    // address falls back to page 0, low 0, flag byte 0xC0 and the result is false.
    bool ReadFromVelmora(DLLInterface& dll);

    uint8_t FlagByte() const { return flags; }
    // page * 256 + low byte.
    int Address() const { return (flags & PageMask) * 256 + low; }

private:
    // Moves the 13-bit address by delta bytes modulo 8192; the flag bits stay.
    void Move(int64_t delta);
    int64_t Step(int n) const { return (flags & WordBit) ? 2 * int64_t(n) : int64_t(n); }

    uint8_t flags;
    uint8_t low;
};

} // namespace qyr::model
