#pragma once

#include "calprog/link/BackgroundReads.h"

#include "calprog/model/CalibrationRef.h"
#include "platform/os/WindowMessages.h"

#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace qyr::model {
template <class AddressT> class IniMap;
class Stdcom;
} // namespace qyr::model

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

class MainWindowServices;
struct ReadReserve;

// The hidden window that reads every calibration region of the ECU into the current image
// while the user works online: after a connect that found no copy on the PC (mode 0, the image
// then becomes the work map) or for Verify (mode 1, the main window then shows what differs
// from the copy it kept). At most one exists; BkgndForm() names it while it runs.
class TBkgndForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int LoadImage = 0;
    static constexpr int VerifyImage = 1;
    // The library sends an idle poll whenever its command table is empty: with a second read
    // waiting behind the one on the wire, the line never idles between reads.
    static constexpr int QueuedReads = 2;
    // A read is resent 21 times; its 22nd failure in a row ends the load.
    static constexpr int ReadResends = 21;

    // Refused: a load needs its mode ("Bad constructor").
    explicit TBkgndForm(QWidget* owner);
    // Starts reading at once. main: the main window's services (progress, the file name, the
    // menus after the load); null for none.
    TBkgndForm(int mode, QWidget* owner, model::CalibrationRef calibration,
               MainWindowServices* main);
    ~TBkgndForm() override;

    os::WindowHandle Handle() const;

    void OnCommandDone(const os::WindowMessage& message);
    void OnCommandFailed(const os::WindowMessage& message);
    void ReadNextRegionByte();
    void Finish();

    int BkgndMode = LoadImage;
    int RegionIndex = 0;
    // Offset of the next read in the region; also the read's key.
    int RegionOffset = 0;
    // Failures in a row of the read that failed last.
    int FailureCount = 0;
    int ReadsOutstanding = 0;
    // The most reads that were queued at once.
    int MostOutstanding = 0;
    bool Finished = false;
    int TotalBytes = 0;
    int RequestedBytes = 0;
    // Set when the load gave up after repeated failures.
    bool GaveUp = false;

private:
    // Set once it has finished or given up: it no longer counts as running.
    bool over_ = false;
    friend TBkgndForm* BkgndForm();

    struct Outstanding
    {
        bool word = false;
        int failures = 0;
    };
    class ReserveHold;
    // The next reads of the plan, offered to the link's worker: each answer it posts frees a
    // place, which it fills itself from them, so the line does not wait for this thread.
    // Taken back (what was handed over becomes outstanding) whenever this window acts.
    void TakeFromReserve();
    void OfferToReserve();
    // Queues the read of the current region at offset; false (and its box) when refused.
    bool QueueRead(int offset, bool word);
    bool BuildRead(int offset, bool word, uint8_t* frame) const;
    void Dispatch(const os::WindowMessage& message);
    void GiveUp();
    // True while the image being read is still the current one.
    bool ImageStillCurrent() const;
    void Abandon();
    void Close();

    model::CalibrationRef calibration_;
    MainWindowServices* main_ = nullptr;
    model::IniMap<model::Stdcom>* image_ = nullptr;
    std::vector<RegionRead> plan_; // the current region's reads
    size_t nextRead_ = 0;
    std::map<int, Outstanding> outstanding_;
    std::deque<std::pair<int, Outstanding>> resends_; // resends the library refused
    bool closing_ = false;
    std::shared_ptr<ReadReserve> reserve_;
    int holds_ = 0;
    std::unique_ptr<ui::WindowOwner> messages_;
};

// The background load while it runs; null once it has finished or given up.
TBkgndForm* BkgndForm();

// Whether the calibration's image may be written to a file now; why says what stops it. An image
// that a background load is still reading, or gave up on, is not written.
bool CurrentImageSavable(const model::CalibrationRef& calibration, std::string& why);

// The texts CurrentImageSavable gives.
inline constexpr char kImageStillReading[] = "The calibration is still being read from the ECU. "
                                             "Save it when the reading has finished.";
inline constexpr char kImageIncomplete[] = "The calibration was not read completely from the ECU "
                                           "and cannot be saved. Connect again to read it.";

} // namespace qyr::link
