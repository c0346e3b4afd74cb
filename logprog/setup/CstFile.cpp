/*
 * Turns a CstSetup into the bytes of a CAN setup file and back. CstBytes puts out the signature,
 * the slots, the parameter count and records, then the source file name, through Writer. ParseCst
 * takes them in the same order through Reader, so a change to one side needs the same change to
 * the other. WriteCstFile and ReadCstFile add the disk access and the error text.
 */
#include "logprog/setup/CstFile.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/WholeFile.h"

#include <cstring>

namespace qyr::logsetup {

namespace {

class Writer
{
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F64(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    // The text up to its first NUL, after its byte count.
    void Text(const std::string& text)
    {
        // find gives npos when there is no NUL, and min then takes the whole size; a text of "ab",
        // NUL, "cd" is written as length 2 and "ab".
        const size_t n = std::min(text.size(), text.find('\0'));
        U32(uint32_t(n));
        bytes.insert(bytes.end(), text.begin(), text.begin() + ptrdiff_t(n));
    }
    std::vector<uint8_t> bytes;
};

// Walks the bytes from front to back. A call that returns false may already have moved at_, so the
// caller gives up the parse instead of trying again.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t Left() const { return bytes_.size() - at_; }
    bool U8(uint8_t& v)
    {
        if (Left() < 1)
            return false;
        v = bytes_[at_++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t a = 0, b = 0;
        if (!U8(a) || !U8(b))
            return false;
        v = uint16_t(a | b << 8);
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint16_t a = 0, b = 0;
        if (!U16(a) || !U16(b))
            return false;
        v = uint32_t(a) | uint32_t(b) << 16;
        return true;
    }
    bool F64(double& v)
    {
        uint32_t low = 0, high = 0;
        if (!U32(low) || !U32(high))
            return false;
        const uint64_t bits = uint64_t(high) << 32 | low;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    // A text cut at an embedded NUL; false when its length runs past the end.
    bool Text(std::string& text)
    {
        uint32_t n = 0;
        if (!U32(n) || n > Left())
            return false;
        const char* start = reinterpret_cast<const char*>(bytes_.data() + at_);
        text.assign(start, n);
        // Moves by the stored length, not the cut one, so the next field starts in the right place
        // even after an embedded NUL.
        at_ += n;
        text.resize(std::min(text.size(), text.find('\0')));
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The fixed part of a parameter record and its five empty strings.
constexpr size_t SmallestRecord = 1 + 2 + 1 + 1 + 1 + 8 + 8 + 5 * 4;

} // namespace

std::vector<uint8_t> CstBytes(const CstSetup& setup)
{
    Writer w;
    w.bytes.assign(CstSignature, CstSignature + CstSignatureSize);
    for (const CANSlot& slot : setup.Slots) {
        // An empty slot's -1 goes out as FFFFFFFF, and the cast in ParseCst brings it back as -1.
        w.U32(uint32_t(slot.ParamIndex));
        w.U8(slot.RateCode);
    }
    w.U32(uint32_t(setup.params.size()));
    for (const TSagemInputs& p : setup.params) {
        w.U8(p.AddressHigh);
        w.U16(p.AddressLow);
        w.U8(p.Bit);
        w.U8(p.TypeCode);
        w.U8(p.Function);
        w.F64(p.Multiplier);
        w.F64(p.Offset);
        for (const std::string* text : {&p.Name, &p.Units, &p.Group, &p.AliasGroup, &p.AliasName})
            w.Text(*text);
    }
    w.Text(setup.sourceFileName);
    return std::move(w.bytes);
}

bool WriteCstFile(const std::string& fileName, const CstSetup& setup, std::string* error)
{
    const std::vector<uint8_t> bytes = CstBytes(setup);
    return os::AtomicWriteFile(fileName, bytes.data(), bytes.size(), error);
}

bool ParseCst(std::span<const uint8_t> bytes, CstSetup& setup)
{
    if (bytes.size() < CstSignatureSize ||
        std::memcmp(bytes.data(), CstSignature, CstSignatureSize) != 0)
        return false;
    Reader r(bytes.subspan(CstSignatureSize));
    // Filled apart from setup, which is replaced once everything has been read.
    CstSetup read;
    for (CANSlot& slot : read.Slots) {
        uint32_t index = 0;
        if (!r.U32(index) || !r.U8(slot.RateCode))
            return false;
        slot.ParamIndex = int32_t(index);
    }
    uint32_t count = 0;
    // Bounds the count before resize allocates for it. A record takes at least 42 bytes, so with
    // 100 bytes left a count of 3 is refused; dividing also avoids the overflow a multiplication
    // could bring.
    if (!r.U32(count) || count > r.Left() / SmallestRecord)
        return false;
    read.params.resize(count);
    for (TSagemInputs& p : read.params) {
        bool ok = r.U8(p.AddressHigh) && r.U16(p.AddressLow) && r.U8(p.Bit) && r.U8(p.TypeCode) &&
                  r.U8(p.Function) && r.F64(p.Multiplier) && r.F64(p.Offset);
        for (std::string* text : {&p.Name, &p.Units, &p.Group, &p.AliasGroup, &p.AliasName})
            ok = ok && r.Text(*text);
        if (!ok)
            return false;
    }
    if (!r.Text(read.sourceFileName))
        return false;
    // The slots come before the list in the file, so their positions can be checked only now; with
    // 10 parameters, position 10 becomes -1 and 9 stays.
    for (CANSlot& slot : read.Slots)
        if (slot.ParamIndex < 0 || slot.ParamIndex >= int32_t(count))
            slot.ParamIndex = -1;
    setup = std::move(read);
    return true;
}

bool ReadCstFile(const std::string& fileName, CstSetup& setup, std::string* error)
{
    const os::FileBytes file = os::ReadWholeFile(fileName);
    // ParseCst gives no reason, so the signature is tested again below to tell a foreign file from
    // a damaged one.
    std::string reason;
    if (!file.Ok())
        reason = file.Reason();
    else if (ParseCst(file.bytes, setup))
        return true;
    else if (file.bytes.size() < CstSignatureSize ||
             std::memcmp(file.bytes.data(), CstSignature, CstSignatureSize) != 0)
        reason = "not a CAN setup file";
    else
        reason = "the CAN setup is cut short or damaged";
    if (error)
        *error = os::FileAndReason(fileName, reason);
    return false;
}

} // namespace qyr::logsetup
