#include "logprog/model/Abstract.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <set>

namespace qyr::logmodel {

namespace {

namespace di = dataitems;
constexpr uint16_t DataBlock = 1063;
// The library's code of a file it cannot read (cut or rewritten since it was opened).
constexpr int32_t FileAccessError = 1;

// Index of the child of type named name below the setup item (cursor there); -1 when none.
int32_t FindNamed(SessionHandle s, uint16_t type, const std::string& name)
{
    const uint16_t count = vlm::GetItemCount(type, s);
    for (int32_t k = 0; k < count; ++k) {
        if (!vlm::OpenItem(type, k, s))
            continue;
        std::string text;
        const bool match = vlm::GetText(di::Name, text, s) && text == name;
        vlm::CloseItem(s);
        if (match)
            return k;
    }
    return -1;
}

struct DataItem
{
    int32_t index;
    bool calculated;
};

class Builder
{
public:
    Builder(SessionHandle source, AbstractRequest& request) : src_(source), request_(request) {}
    ~Builder()
    {
        for (int32_t mark : {setupMark_, cursorMark_}) {
            if (mark >= 0)
                vlm::RemoveBookMark(mark);
        }
    }

    bool Run(const std::string& fileName, std::string& error, AbstractRange* range)
    {
        if (!vlm::AddBookMark(cursorMark_, src_)) {
            cursorMark_ = -1;
            error = fileName + ": " + vlm::GetLastVEStr();
            return false;
        }
        const bool ok = Build(fileName);
        vlm::GotoBookMark(cursorMark_);
        if (range)
            *range = range_;
        if (!ok)
            error = failure_;
        return ok;
    }

private:
    // The library's reason, taken where the step failed: the calls that tidy up after it clear
    // it. The source's samples that cannot be read any more are named by the library with the
    // source file; only a failed save is the output's.
    bool Failed(const std::string& output = {})
    {
        failure_ = (output.empty() ? "" : output + ": ") + vlm::GetLastVEStr();
        return false;
    }
    bool ToSetup() { return vlm::GotoBookMark(setupMark_); }

    // Follows the references of channel item k: channels join the list (and are followed in
    // turn, each once), other targets bring their data item.
    void CollectReferences(int32_t k)
    {
        if (!visited_.insert(k).second)
            return;
        for (uint16_t ref = 1;; ++ref) {
            if (!ToSetup() || !vlm::OpenItem(di::Channel, k, src_) ||
                !vlm::GotoReference(ref, src_))
                break;
            uint16_t type = 0;
            int32_t index = -1;
            vlm::GetParentTID(type, index, src_);
            std::string name;
            vlm::GetText(di::Name, name, src_);
            ToSetup();
            if (type == di::Channel) {
                auto& names = request_.channels;
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
                CollectReferences(index);
            } else {
                AddData(FindNamed(src_, di::Data, name), false);
            }
        }
        ToSetup();
    }

    void AddData(int32_t index, bool calculated)
    {
        if (index < 0)
            return;
        for (const DataItem& d : data_) {
            if (d.index == index)
                return;
        }
        data_.push_back({index, calculated});
    }

    bool Build(const std::string& fileName)
    {
        // The logger item holds the setup. (Its type is not always the root's first: a file
        // may begin with its notes.)
        uint16_t setupType = 0;
        int32_t setupIndex = 0;
        if (!vlm::GotoRoot(src_) || DataFileKind(src_) == 0 ||
            !vlm::GetParentTID(setupType, setupIndex, src_) || setupType == 0)
            return Failed(fileName);
        if (!vlm::AddBookMark(setupMark_, src_)) {
            setupMark_ = -1;
            return Failed(fileName);
        }
        int32_t runTime = 0;
        vlm::GetI32(di::Time, runTime, src_);

        // The chosen channels and what they reference; the list grows as it is walked.
        std::vector<int32_t> channelItems;
        for (size_t i = 0; i < request_.channels.size(); ++i) {
            const std::string name = request_.channels[i];
            ToSetup();
            const int32_t k = FindNamed(src_, di::Channel, name);
            if (k < 0 ||
                std::find(channelItems.begin(), channelItems.end(), k) != channelItems.end())
                continue;
            channelItems.push_back(k);
            CollectReferences(k);
            uint8_t calculated = 0;
            if (vlm::OpenItem(di::Channel, k, src_) &&
                vlm::GetU8(di::Calculated, calculated, src_) && calculated != 0) {
                ToSetup();
                AddData(FindNamed(src_, di::Data, name), true);
            }
            ToSetup();
        }

        // The range cut: rounded out to the longest period among the data items.
        struct Cut
        {
            int32_t index, period, size;
            std::string name;
        };
        std::vector<Cut> cuts;
        if (request_.zoom) {
            for (const DataItem& d : data_) {
                std::string name;
                ToSetup();
                if (!vlm::OpenItem(di::Data, d.index, src_) || !vlm::GetText(di::Name, name, src_))
                    continue;
                ToSetup();
                uint8_t rate = 0, width = 0;
                int32_t size = 8;
                const int32_t k = FindNamed(src_, d.calculated ? di::Channel : di::RateGroup, name);
                if (k < 0 || !vlm::OpenItem(d.calculated ? di::Channel : di::RateGroup, k, src_) ||
                    !vlm::GetU8(di::Rate, rate, src_) || rate >= RatePeriods.size())
                    continue;
                if (!d.calculated)
                    size = vlm::GetU8(di::ByteSelect, width, src_) && width != 0 ? 1 : 2;
                cuts.push_back({d.index, RatePeriods[rate], size, name});
            }
            int32_t step = 1;
            for (const Cut& c : cuts)
                step = std::max(step, c.period);
            const int32_t start = std::max(0, request_.zoomStart) / step * step;
            int64_t end = (int64_t(request_.zoomEnd) + step - 1) / step * step;
            end = std::max<int64_t>(start, std::min<int64_t>(end, runTime));
            range_ = {start, int32_t(end), step};
            runTime = request_.zoomEnd - request_.zoomStart;
        }

        if (!vlm::NewSession(dst_))
            return Failed(fileName);
        bool built = Fill(setupType, runTime, channelItems, cuts);
        if (!built && failure_.empty())
            Failed();
        built = built && (vlm::SaveSession(fileName, dst_) || Failed(fileName));
        vlm::CloseSession(dst_);
        return built;
    }

    template <typename Cuts>
    bool Fill(uint16_t setupType, int32_t runTime, const std::vector<int32_t>& channelItems,
              const Cuts& cuts)
    {
        if (!vlm::InsertItemBlocks(setupType, 1, dst_) || !vlm::OpenItem(setupType, 0, dst_) ||
            !vlm::PutI32(di::Time, runTime, dst_))
            return false;
        // Every other setup item, type by type. A zoomed abstract moves the items that carry a
        // time (the lap markers) to the new start and drops those outside the new run.
        ToSetup();
        uint16_t typeCount = 0;
        vlm::GetTypeCount(typeCount, src_);
        std::vector<int16_t> types(typeCount);

        if (typeCount > 0 && !vlm::GetTypeList(types.data(), src_))
            return false;
        for (int16_t t : types) {
            const auto type = static_cast<uint16_t>(t);
            if (type == di::Channel || type == di::Data)
                continue;
            ToSetup();
            const uint16_t count = vlm::GetItemCount(type, src_);
            for (int32_t k = 0; k < count; ++k) {
                ToSetup();
                if (!vlm::OpenItem(type, k, src_) || !vlm::CopyBlocks(src_, dst_))
                    return false;
                int32_t time = 0;
                if (request_.zoom && vlm::GetI32(di::Time, time, src_)) {
                    if (!vlm::OpenItem(type, 65535, dst_))
                        return false;
                    const int64_t moved = int64_t(time) - range_.start;
                    const bool ok = moved < 0 || moved > runTime
                                        ? vlm::DeleteCurrentItem(dst_)
                                        : vlm::DeleteValue(di::Time, dst_) &&
                                              vlm::PutI32(di::Time, int32_t(moved), dst_) &&
                                              vlm::CloseItem(dst_);
                    if (!ok)
                        return false;
                }
            }
        }
        for (int32_t k : channelItems) {
            ToSetup();
            if (!vlm::OpenItem(di::Channel, k, src_) || !vlm::CopyBlocks(src_, dst_))
                return false;
        }
        if (!request_.zoom) {
            for (const DataItem& d : data_) {
                ToSetup();
                if (!vlm::OpenItem(di::Data, d.index, src_) || !vlm::CopyBlocks(src_, dst_))
                    return false;
            }
            ToSetup();
            return true;
        }
        for (const auto& c : cuts) {
            ToSetup();
            void* block = nullptr;
            int32_t blockSize = 0;
            if (!vlm::OpenItem(di::Data, c.index, src_))
                return false;
            if (!vlm::GetValuePtr(DataBlock, block, src_) ||
                !vlm::GetValSize(DataBlock, blockSize, src_)) {
                // Samples the file no longer holds are not abstracted as none.
                if (vlm::GetLastVE() == FileAccessError)
                    return Failed();
                blockSize = 0;
            }
            // Clamped to what the source block holds: a short item gives what exists.
            const int64_t first = int64_t(range_.start / c.period) * c.size;
            const int64_t wanted = int64_t((range_.end - range_.start) / c.period) * c.size;
            const int64_t from = std::min<int64_t>(first, blockSize);
            const int64_t length = std::min<int64_t>(wanted, blockSize - from);
            static const uint8_t none = 0;
            const uint8_t* bytes = length > 0 ? static_cast<const uint8_t*>(block) + from : &none;
            if (!vlm::InsertItemBlocks(di::Data, 1, dst_) ||
                !vlm::OpenItem(di::Data, 65535, dst_) || !vlm::PutText(di::Name, c.name, dst_) ||
                !vlm::InsertData(int32_t(std::max<int64_t>(0, length)), bytes, dst_) ||
                !vlm::CloseItem(dst_))
                return false;
            // Asked again: the source file may have changed while the samples were copied.
            void* again = nullptr;
            if (blockSize > 0 && !vlm::GetValuePtr(DataBlock, again, src_))
                return Failed();
            if (blockSize > 0 && again != block) {
                failure_ = "The samples of " + c.name + " changed while they were copied";
                return false;
            }
        }
        ToSetup();
        return true;
    }

    SessionHandle src_;
    SessionHandle dst_ = DefaultSession;
    AbstractRequest& request_;
    int32_t cursorMark_ = -1;
    int32_t setupMark_ = -1;
    std::set<int32_t> visited_;
    std::vector<DataItem> data_;
    AbstractRange range_;
    std::string failure_;
};

} // namespace

bool WriteAbstract(SessionHandle source, const std::string& fileName, AbstractRequest& request,
                   std::string& error, AbstractRange* range)
{
    Builder builder(source, request);
    return builder.Run(fileName, error, range);
}

} // namespace qyr::logmodel
