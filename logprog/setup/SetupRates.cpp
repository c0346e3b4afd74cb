/*
 * Decides which recording rates an output may take and works out how long a card lasts at them. A
 * lower rate index means faster recording, and an index of NoRecord or above means the output is
 * not recorded. A chosen rate is checked against the outputs that refer to this one, and the
 * outputs it refers to are then fitted to it. Everything moves one session cursor that has to
 * stand on the logger item between steps, so helpers close the items they open or go back by
 * bookmark.
 */
#include "logprog/setup/SetupRates.h"

#include "platform/os/MessageBox.h"

#include <cmath>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

// Returns the cursor to where it stood when made (the logger item between operations).
class CursorMark
{
public:
    // When the bookmark cannot be added, ok_ stays false and the destructor leaves both cursor and
    // bookmarks alone.
    explicit CursorMark(SessionHandle h) { ok_ = vlm::AddBookMark(id_, h); }
    ~CursorMark()
    {
        // The jump has to come before the removal, since it needs the bookmark.
        if (ok_) {
            vlm::GotoBookMark(id_);
            vlm::RemoveBookMark(id_);
        }
    }
    // A copy would hold the same bookmark id and remove it a second time.
    CursorMark(const CursorMark&) = delete;
    CursorMark& operator=(const CursorMark&) = delete;
    void Return() const
    {
        if (ok_)
            vlm::GotoBookMark(id_);
    }

private:
    int32_t id_ = -1;
    bool ok_ = false;
};

// The index is not checked here; callers sort out NoRecord and above before asking, as such an
// index has no period.
int32_t Period(int rate)
{
    return logmodel::RatePeriods[size_t(rate)];
}

void RateWarning(const std::string& text)
{
    os::ShowMessage(text, "Warning", os::MsgIcon::Warning, os::MsgButtons::Ok);
}

} // namespace

// The position in the table is the power of two that RunTimeText shifts by, so the order must
// stay; an index outside it gives an empty text.
std::string CardSizeText(int index)
{
    static const char* const sizes[CardSizeCount] = {"256k", "512k", "1Mb",  "2Mb",   "4Mb",  "8Mb",
                                                     "16Mb", "32Mb", "64Mb", "128Mb", "256Mb"};
    return index >= 0 && index < CardSizeCount ? sizes[index] : std::string();
}

int SetupRates::SourceRateFor(int c, int r)
{
    // Indexes without a period leave here with c unchanged, before Period could read outside its
    // table.
    if (r >= NoRecord || c < 0 || c >= NoRecord)
        return c;
    if (r < c)
        return r;
    // With periods of 20 for c and 50 for r, 50 % 20 leaves 10, so the source moves one index
    // faster; with 20 and 100 nothing is left and c stays.
    return Period(r) % Period(c) != 0 ? c - 1 : c;
}

// References are matched by the text of the name and not by index, so x's name is read first and
// then compared with the references of each other output.
std::vector<int> SetupRates::Referencing(int x, bool recordedOnly)
{
    const SessionHandle h = model_.H();
    std::vector<int> found;
    std::string name;
    if (!vlm::OpenItem(item::Output, x, h))
        return found;
    const bool named = vlm::GetText(value::Name, name, h);
    vlm::CloseItem(h);
    if (!named)
        return found;
    const int outputs = vlm::GetItemCount(item::Output, h);
    for (int y = 0; y < outputs; ++y) {
        if (y == x || !vlm::OpenItem(item::Output, y, h))
            continue;
        uint8_t rate = 0;
        // A missing rate value is how PutRate stores "not recorded", so being able to read one is
        // the test for a recorded output.
        bool refers = !recordedOnly || vlm::GetU8(value::Rate, rate, h);
        if (refers) {
            refers = false;
            const int refs = vlm::GetItemCount(item::Reference, h);
            // Stops at the first match, so an output that refers to x twice is still listed once.
            for (int k = 0; k < refs && !refers; ++k) {
                std::string target;
                if (vlm::OpenItem(item::Reference, k, h)) {
                    refers = vlm::GetText(value::Name, target, h) && target == name;
                    vlm::CloseItem(h);
                }
            }
        }
        vlm::CloseItem(h);
        if (refers)
            found.push_back(y);
    }
    return found;
}

std::vector<int> SetupRates::FindReferencingOutputs(int x)
{
    return Referencing(x, false);
}

std::vector<int> SetupRates::FindRecordedReferencingOutputs(int x)
{
    return Referencing(x, true);
}

std::string SetupRates::Names(const std::vector<int>& outputs)
{
    const SessionHandle h = model_.H();
    std::string names;
    for (int y : outputs) {
        std::string name;
        if (vlm::OpenItem(item::Output, y, h)) {
            vlm::GetText(value::Name, name, h);
            vlm::CloseItem(h);
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

std::string SetupRates::ReferencingOutputNames(int x)
{
    return Names(FindReferencingOutputs(x));
}

std::string SetupRates::RecordedReferencingOutputNames(int x)
{
    return Names(FindRecordedReferencingOutputs(x));
}

void SetupRates::PutRate(int output, int rate)
{
    const SessionHandle h = model_.H();
    if (!vlm::OpenItem(item::Output, output, h))
        return;
    // Not recording is stored as the absence of the value, never as a number.
    if (rate >= NoRecord)
        vlm::DeleteValue(value::Rate, h);
    else
        vlm::PutU8(value::Rate, uint8_t(rate), h);
    vlm::CloseItem(h);
}

void SetupRates::PropagateRate(int x, int r)
{
    const SessionHandle h = model_.H();
    bool written = false;
    for (uint16_t b = 1;; ++b) {
        int source = -1;
        {
            // The mark goes out of scope before the rates are read and written below, which puts
            // the cursor back on the logger item; it also does so on the early returns, where x
            // may still be open.
            const CursorMark logger(h);
            if (!vlm::OpenItem(item::Output, x, h))
                return;
            if (!vlm::FindLocalType(item::Reference, value::ReferenceNo, &b, h))
                return; // the first missing reference number ends the walk
            vlm::CloseItem(h);
            uint16_t type = 0;
            int32_t index = -1;
            if (vlm::GotoReference(b, h) && vlm::GetParentTID(type, index, h) &&
                type == item::Output)
                source = index;
        }
        // A reference that leads to something other than an output has no rate to fit, but the
        // numbers after it still count.
        if (source < 0)
            continue;
        const int c = model_.OutputRate(source);
        if (c == r)
            continue;
        // An unrecorded source has no period to compare, so it takes the dependant's rate as it
        // is.
        if (c == NoRecord) {
            PutRate(source, r);
            written = true;
        } else {
            r = SourceRateFor(c, r);
            if (r != c) {
                PutRate(source, r);
                written = true;
            }
        }
        if (written)
            PropagateRate(source, r);
    }
}

bool SetupRates::ChooseRate(int x, int n)
{
    const int cur = model_.OutputRate(x);
    bool changed = false;
    // Switching off is refused while a recorded output still refers to x; unrecorded ones do not
    // stand in the way.
    if (cur < NoRecord && n >= NoRecord) {
        const std::string users = RecordedReferencingOutputNames(x);
        if (!users.empty()) {
            RateWarning("This output is required by other recorded outputs. To set this output "
                        "to NO RECORD, the following outputs must be set to NO RECORD first: " +
                        users);
            return false;
        }
        PutRate(x, NoRecord);
        changed = true;
    } else if (cur < NoRecord) {
        std::vector<int> faster;
        // Unrecorded dependants drop out by themselves, as NoRecord is not below n here. With n =
        // 5, a dependant at 3 blocks the change and one at 5 does not.
        for (int y : FindReferencingOutputs(x))
            if (model_.OutputRate(y) < n)
                faster.push_back(y);
        if (faster.empty()) {
            PutRate(x, n);
            changed = true;
        } else {
            RateWarning("Outputs " + Names(faster) +
                        " dependant on this output are recorded at a faster rate. Reduce the rate "
                        "of these outputs before reducing the rate of this output");
        }
        // Sources are fitted to the chosen rate even when the change itself was refused.
        PropagateRate(x, n);
    } else if (n < NoRecord) {
        PutRate(x, n);
        PropagateRate(x, n);
        changed = true;
    }
    if (changed)
        model_.Note(SetupEvent::RateChanged);
    return changed;
}

// Adds up the bytes per second of the recorded outputs and divides the 262144 bytes of the
// smallest card by the sum. One output with resolution code 0 and a period of 10 gives 2000 / 10 =
// 200 bytes a second, hence 1310720 ms.
int64_t SetupRates::RunTimeMs()
{
    const SessionHandle h = model_.H();
    double bytesPerSecond = 0;
    const int outputs = vlm::GetItemCount(item::Output, h);
    for (int y = 0; y < outputs; ++y) {
        const int rate = model_.OutputRate(y);
        if (rate >= NoRecord)
            continue;
        // Following the sensor reference leaves the output, so closing an item would not be enough
        // to get back for the next round.
        const CursorMark logger(h);
        uint8_t code = 0;
        // Code 0 counts as two bytes a sample and other codes as one; an output without a sensor
        // or resolution adds nothing.
        if (vlm::OpenItem(item::Output, y, h) && vlm::GotoReference(SensorRef, h) &&
            vlm::GetU8(value::Resolution, code, h))
            bytesPerSecond += (code == 0 ? 2000.0 : 1000.0) / Period(rate);
    }
    if (bytesPerSecond <= 0)
        return 0;
    return std::llround(262144.0 / bytesPerSecond * 1000.0);
}

std::string SetupRates::RunTimeText(int64_t runTimeMs, int cardIndex, bool readOnly)
{
    if (readOnly)
        return "N/A";
    const int k = cardIndex >= 0 && cardIndex < CardSizeCount ? cardIndex : 0;
    // Each card size doubles the one before: 1310720 ms at index 0 shows as "21m50s", and at index
    // 2 becomes 5242880 ms, "1h27m22s".
    const int64_t t = runTimeMs << k;
    if (t <= 0)
        return "N/A";
    // Exactly 60 minutes, and the seconds after it, still show as minutes; hours start at 61, as
    // "1h1m". Only the seconds are padded to two digits.
    std::string text = t / 60000 <= 60 ? std::to_string(t / 60000) + "m"
                                       : std::to_string(t / 3600000) + "h" +
                                             std::to_string((t % 3600000) / 60000) + "m";
    const int64_t s = (t % 60000) / 1000;
    return text + (s < 10 ? "0" : "") + std::to_string(s) + "s";
}

} // namespace qyr::logsetup
