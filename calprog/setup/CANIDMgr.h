#pragma once

// The ECU keeps each CAN identifier of its telemetry spread over several calibration options,
// each holding a run of the identifier's bits inside its own mask; the option's name says
// which bits ("CTele1 ID01 b10-03", "CAN1 RXIDM01X b28-21"). A manager gathers these options
// for one channel and direction, assembles identifiers from the calibration's image and spreads
// new ones back through the write services.
#include "calprog/model/CalibrationRef.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qyr::model {
template <class AddressT> class Option;
} // namespace qyr::model

namespace qyr::setup {

// How identifier writes reach the calibration: the write service (or an edit batch over it)
// and the wait for the link's command queue. Defaults: WriteOptionValue, no wait.
struct OptionWriter
{
    std::function<bool(int optionIndex, int raw)> write;
    std::function<void()> wait;

    bool Write(int optionIndex, int raw) const;
    void Wait() const;
};

// One run of an identifier's bits held by one option.
class CANIDBit
{
public:
    CANIDBit(model::CalibrationRef calibration, int optionIndex, int idMask, int shift)
        : calibration_(calibration), optionIndex_(optionIndex), idMask_(idMask), shift_(shift)
    {}

    int OptionIndex() const { return optionIndex_; }
    int IdMask() const { return idMask_; }
    int Shift() const { return shift_; }

    // The identifier bits the option holds now, in place; the identifier mask is not applied.
    int Read() const;
    // The option's new raw value with this part of id merged into value (the option's other
    // bits kept).
    int Merge(int value, unsigned id) const;
    // Writes this part alone.
    bool Write(unsigned id, const OptionWriter& writer = {}) const;

private:
    friend class CANID;
    const model::Option<model::Stdcom>* Item() const;

    model::CalibrationRef calibration_;
    int optionIndex_;
    int idMask_;
    int shift_;
};

// The parts of one identifier, in definition order.
class CANID
{
public:
    void Add(model::CalibrationRef calibration, int optionIndex, int idMask, int shift)
    {
        parts_.emplace_back(calibration, optionIndex, idMask, shift);
    }
    const std::vector<CANIDBit>& Parts() const { return parts_; }
    int Count() const { return int(parts_.size()); }

    int Read() const;
    // Parts that share their option's bytes are merged into one value and written once, so an
    // unanswered write online cannot be overwritten by the next part's merge with the old
    // value. Waits for the link's queue after each write, as the next identifier may share
    // bytes with this one. Returns the number of writes made.
    int Write(unsigned id, const OptionWriter& writer = {}) const;

private:
    std::vector<CANIDBit> parts_;
};

class CANIDMgr
{
public:
    static constexpr int Messages = 8;

    // Scans the calibration's definition for channel n's transmit ("CTele%d ID") or receive
    // ("CAN%d RXID") identifier options.
    CANIDMgr(model::CalibrationRef calibration, int channel, bool transmit);

    int ReadStandard(int message) const { return Read(standard_, message); }
    int ReadExtended(int message) const { return Read(extended_, message); }
    int ReadMask(int message) const { return Read(mask_, message); }
    bool WriteStandard(int message, unsigned id, const OptionWriter& writer = {}) const
    {
        return Write(standard_, message, id, writer);
    }
    bool WriteExtended(int message, unsigned id, const OptionWriter& writer = {}) const
    {
        return Write(extended_, message, id, writer);
    }
    bool WriteMask(int message, unsigned id, const OptionWriter& writer = {}) const
    {
        return Write(mask_, message, id, writer);
    }

    const std::optional<CANID>& Standard(int message) const
    {
        return standard_.at(std::size_t(message));
    }
    const std::optional<CANID>& Extended(int message) const
    {
        return extended_.at(std::size_t(message));
    }
    const std::optional<CANID>& Mask(int message) const { return mask_.at(std::size_t(message)); }

    // What one option name says, when it names identifier bits of this manager's prefix.
    struct NamedBits
    {
        int message = 0; // 0 to 7
        bool mask = false;
        bool extended = false;
        int high = 0;
        int low = 0;
    };
    static std::optional<NamedBits> ParseName(const std::string& name, const std::string& prefix,
                                              bool transmit);

private:
    using Table = std::array<std::optional<CANID>, Messages>;
    static int Read(const Table& table, int message);
    static bool Write(const Table& table, int message, unsigned id, const OptionWriter& writer);

    Table standard_;
    Table extended_;
    Table mask_;
};

} // namespace qyr::setup
