#include "calprog/link/BkgndForm.h"

#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qyr::link {

namespace {

constexpr char kCannotAdd[] = "Cannot add command parameter in BackgroundLoad";
constexpr char kBadCommand[] = "Bad command parameter in BackgroundLoad";

void Warn(const char* text)
{
    os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Warning, os::MsgButtons::Ok);
}

void ShowProgress(MainWindowServices* main, double fraction)
{
    if (main)
        main->ShowTransferProgress(fraction);
}

// Reads of the plan offered to the worker at a time.
constexpr size_t kOfferedReads = 64;

} // namespace

// Shared between the load (its thread) and the link's worker, which posts its answers.
struct ReadReserve
{
    struct Read
    {
        int offset;
        bool word;
        std::array<uint8_t, 4> frame;
    };

    AddCommandParameterFn add = nullptr;
    os::WindowHandle window = 0;
    std::mutex mutex;
    std::deque<Read> offered;
    std::vector<Read> handed;
    // The load's reads in the library's table: one more for each taken, one less for each
    // answer posted. Counted here, where every answer passes once, whichever side (this
    // thread or the load's) acts on it first.
    int inLibrary = 0;
    bool closed = false;

    // On the posting thread: an answer ends one of the queued reads, so the next read of the
    // plan takes its place, as the load itself would queue it. A failure, or a read the
    // library does not take, leaves the rest to the load.
    void Posted(const os::WindowMessage& message)
    {
        std::lock_guard lock(mutex);
        if (message.message != WM_COMMANDDONE && message.message != WM_COMMANDFAILED)
            return;
        inLibrary = std::max(inLibrary - 1, 0);
        if (closed || offered.empty())
            return;
        if (message.message == WM_COMMANDFAILED) {
            offered.clear();
            return;
        }
        while (inLibrary < TBkgndForm::QueuedReads && !offered.empty()) {
            const Read& next = offered.front();
            if (add(window, next.frame.data(), next.offset) != COMS_OK) {
                offered.clear();
                return;
            }
            ++inLibrary;
            handed.push_back(next);
            offered.pop_front();
        }
    }
};

class TBkgndForm::ReserveHold
{
public:
    explicit ReserveHold(TBkgndForm& form) : form_(&form)
    {
        if (form.holds_++ == 0)
            form.TakeFromReserve();
    }
    ~ReserveHold()
    {
        if (form_ && --form_->holds_ == 0)
            form_->OfferToReserve();
    }
    ReserveHold(const ReserveHold&) = delete;
    ReserveHold& operator=(const ReserveHold&) = delete;

private:
    QPointer<TBkgndForm> form_;
};

namespace {

ui::WindowSlot<TBkgndForm>& BkgndSlot()
{
    static ui::WindowSlot<TBkgndForm> form;
    return form;
}

} // namespace

TBkgndForm* BkgndForm()
{
    TBkgndForm* form = BkgndSlot();
    return form && !form->over_ ? form : nullptr;
}

bool CurrentImageSavable(const model::CalibrationRef& calibration, std::string& why)
{
    why.clear();
    if (const TBkgndForm* form = BkgndForm(); form && !form->Finished && !form->GaveUp) {
        why = kImageStillReading;
        return false;
    }
    if (const auto* image = calibration.Image(); image && image->Incomplete()) {
        why = kImageIncomplete;
        return false;
    }
    return true;
}

TBkgndForm::TBkgndForm(QWidget*) : QWidget(nullptr)
{
    throw std::runtime_error("Bad constructor");
}

TBkgndForm::TBkgndForm(int mode, QWidget* owner, model::CalibrationRef calibration,
                       MainWindowServices* main)
    : QWidget(owner, Qt::Window), BkgndMode(mode), calibration_(calibration), main_(main)
{
    setObjectName("BkgndForm");
    setWindowTitle("BkgndForm");
    setProperty("HelpContext", 200);
    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    BkgndSlot() = this;
    if (TStatusWnd* status = StatusWnd()) {
        if (AddCommandParameterFn add = status->AddCommandEntry()) {
            reserve_ = std::make_shared<ReadReserve>();
            reserve_->add = add;
            reserve_->window = Handle();
            std::weak_ptr<ReadReserve> reserve = reserve_;
            os::SetPostObserver(Handle(), [reserve](const os::WindowMessage& message) {
                if (auto alive = reserve.lock())
                    alive->Posted(message);
            });
        }
    }

    image_ = calibration_.Image();
    if (const auto* definition = image_ ? image_->Definition() : nullptr) {
        for (int i = 0; i < definition->RegionCount(); ++i)
            TotalBytes += definition->GetRegion(i)->Size();
        const auto* region = definition->GetRegion(0);
        if (region)
            plan_ = PlanRegionReads(region->Start().Address(), region->Size());
    }
    ReadNextRegionByte();
}

TBkgndForm::~TBkgndForm()
{
    if (reserve_) {
        std::lock_guard lock(reserve_->mutex);
        reserve_->closed = true;
        reserve_->offered.clear();
    }
    // A load that stops half way leaves an image that must not pass for the ECU's.
    if (BkgndMode == LoadImage && !Finished && ImageStillCurrent())
        image_->SetIncomplete(true);
}

os::WindowHandle TBkgndForm::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

bool TBkgndForm::ImageStillCurrent() const
{
    return image_ && calibration_.Image() == image_;
}

void TBkgndForm::Dispatch(const os::WindowMessage& message)
{
    switch (message.message) {
    case WM_COMMANDDONE:
        OnCommandDone(message);
        break;
    case WM_COMMANDFAILED:
        OnCommandFailed(message);
        break;
    default:
        if (ui::CarriesMemoryBlock(message))
            ui::DiscardMessage(message);
        break;
    }
}

bool TBkgndForm::BuildRead(int offset, bool word, uint8_t* frame) const
{
    const auto* region = image_->Definition()->GetRegion(RegionIndex);
    if (!region)
        return false;
    model::Stdcom address = region->Start();
    address.ClearWord();
    address.Add(offset);
    if (word)
        address.SetWord();
    address.SetRead();
    address.Command(frame, 0);
    return true;
}

void TBkgndForm::TakeFromReserve()
{
    if (!reserve_)
        return;
    std::vector<ReadReserve::Read> handed;
    {
        std::lock_guard lock(reserve_->mutex);
        reserve_->offered.clear();
        handed.swap(reserve_->handed);
    }
    // Each as the loop in ReadNextRegionByte queues it. Each took the place of a read whose
    // answer is still to be handled here, so the library never held more than QueuedReads.
    for (const ReadReserve::Read& read : handed) {
        ++ReadsOutstanding;
        outstanding_[read.offset] = Outstanding{read.word, 0};
        ++nextRead_;
        RegionOffset = read.offset + (read.word ? 2 : 1);
        RequestedBytes += read.word ? 2 : 1;
    }
}

void TBkgndForm::OfferToReserve()
{
    if (!reserve_ || closing_ || Finished || GaveUp || !resends_.empty() || !ImageStillCurrent())
        return;
    std::deque<ReadReserve::Read> offers;
    for (size_t i = nextRead_; i < plan_.size() && offers.size() < kOfferedReads; ++i) {
        ReadReserve::Read read{plan_[i].offset, plan_[i].word, {}};
        if (!BuildRead(read.offset, read.word, read.frame.data()))
            break;
        offers.push_back(read);
    }
    std::lock_guard lock(reserve_->mutex);
    reserve_->offered = std::move(offers);
}

bool TBkgndForm::QueueRead(int offset, bool word)
{
    uint8_t frame[4] = {};
    BuildRead(offset, word, frame);
    TStatusWnd* status = StatusWnd();
    // Counted before the library has it: its answer may be posted before the call returns.
    const auto count = [this](int change) {
        if (reserve_) {
            std::lock_guard lock(reserve_->mutex);
            reserve_->inLibrary = std::max(reserve_->inLibrary + change, 0);
        }
    };
    count(+1);
    const int32_t result =
        status ? status->AddCommandParameter(Handle(), frame, offset) : COMS_COMMANDS_FULL;
    if (result == COMS_COMMANDS_FULL || result == COMS_BAD_COMMAND) {
        count(-1);
        Warn(result == COMS_COMMANDS_FULL ? kCannotAdd : kBadCommand);
        return false;
    }
    ++ReadsOutstanding;
    MostOutstanding = std::max(MostOutstanding, ReadsOutstanding);
    return true;
}

void TBkgndForm::ReadNextRegionByte()
{
    if (Finished || GaveUp || closing_ || !ImageStillCurrent())
        return;
    ReserveHold hold(*this);
    const auto* definition = image_->Definition();
    for (;;) {
        if (TotalBytes != 0)
            ShowProgress(main_, double(RequestedBytes) / double(TotalBytes));
        // Reads the library refused to take back come first.
        while (!resends_.empty() && ReadsOutstanding < QueuedReads) {
            auto [offset, read] = resends_.front();
            if (!QueueRead(offset, read.word))
                return;
            resends_.pop_front();
            outstanding_[offset] = read;
        }
        if (nextRead_ >= plan_.size()) {
            // A region is left only when every read of it has been answered: the replies'
            // keys are offsets within it.
            if (ReadsOutstanding > 0 || !resends_.empty())
                return;
            if (RegionIndex + 1 < definition->RegionCount()) {
                ++RegionIndex;
                RegionOffset = 0;
                const auto* region = definition->GetRegion(RegionIndex);
                plan_ = PlanRegionReads(region->Start().Address(), region->Size());
                nextRead_ = 0;
                continue;
            }
            Finished = true;
            Finish();
            return;
        }
        if (ReadsOutstanding >= QueuedReads)
            return;
        const RegionRead read = plan_[nextRead_];
        if (!QueueRead(read.offset, read.word))
            return;
        outstanding_[read.offset] = Outstanding{read.word, 0};
        ++nextRead_;
        RegionOffset = read.offset + (read.word ? 2 : 1);
        RequestedBytes += read.word ? 2 : 1;
    }
}

void TBkgndForm::OnCommandDone(const os::WindowMessage& message)
{
    ReserveHold hold(*this);
    const int offset = static_cast<int>(message.wParam);
    const auto found = outstanding_.find(offset);
    if (found == outstanding_.end() || GaveUp || closing_)
        return;
    const bool word = found->second.word;
    outstanding_.erase(found);
    --ReadsOutstanding;
    FailureCount = 0;
    if (!ImageStillCurrent()) {
        Abandon();
        return;
    }
    const auto value = static_cast<uint32_t>(message.lParam);
    uint8_t bytes[2] = {};
    StoreRegionReply(bytes, RegionRead{0, word}, value, image_->Definition()->BigEndian() != 0);
    // Every byte read is the ECU's own: its cell state is Unchanged.
    image_->SetRegionByte(RegionIndex, offset, bytes[0], 0);
    if (word)
        image_->SetRegionByte(RegionIndex, offset + 1, bytes[1], 0);
    ReadNextRegionByte();
}

void TBkgndForm::OnCommandFailed(const os::WindowMessage& message)
{
    ReserveHold hold(*this);
    const int offset = static_cast<int>(message.wParam);
    const auto found = outstanding_.find(offset);
    if (found == outstanding_.end() || GaveUp || closing_)
        return;
    Outstanding read = found->second;
    const int previous = read.failures++;
    FailureCount = read.failures;
    if (previous >= ReadResends) {
        GiveUp();
        return;
    }
    outstanding_.erase(found);
    --ReadsOutstanding;
    if (!ImageStillCurrent()) {
        Abandon();
        return;
    }
    QPointer<TBkgndForm> self(this);
    if (!QueueRead(offset, read.word)) {
        if (!self)
            return;
        resends_.emplace_back(offset, read);
        return;
    }
    outstanding_[offset] = read;
}

void TBkgndForm::GiveUp()
{
    GaveUp = true;
    QPointer<TBkgndForm> self(this);
    Warn("Multiple command failure");
    if (!self)
        return;
    MainWindowServices* main = main_;
    if (BkgndMode == LoadImage) {
        if (ImageStillCurrent())
            image_->SetIncomplete(true);
        ShowProgress(main_, 0);
        if (main)
            main->EnableVerify();
    } else {
        // A read-back that gave up has nothing to compare.
        if (main)
            main->DropVerifyCopy();
        ShowProgress(main_, 0);
    }
    over_ = true;
    Close();
}

void TBkgndForm::Finish()
{
    ShowProgress(main_, 0);
    MainWindowServices* main = main_;
    QPointer<TBkgndForm> self(this);
    if (BkgndMode == LoadImage) {
        if (main)
            main->SetCalFileName(main->CalibrationFileName("WORKMAP"));
        model::UpdateUserScalars();
        if (main) {
            main->EnableFileMenus();
            if (TotalBytes != 0)
                main->LoadDefaultTemplate();
            main->EnableVerify();
        }
    } else {
        // Every byte now comes from the ECU, whatever the image lacked before.
        if (ImageStillCurrent())
            image_->SetIncomplete(false);
        if (main)
            main->ShowVerifyDifferences();
    }
    if (!self)
        return;
    over_ = true;
    Close();
}

void TBkgndForm::Abandon()
{
    // The image went (the calibration was closed): nothing is left to read into.
    over_ = true;
    Close();
}

void TBkgndForm::Close()
{
    if (reserve_) {
        std::lock_guard lock(reserve_->mutex);
        reserve_->closed = true;
        reserve_->offered.clear();
    }
    closing_ = true;
    hide();
    deleteLater();
}

} // namespace qyr::link
