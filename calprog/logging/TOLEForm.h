#pragma once

// TOLEForm: the hidden PC data logger. It has no visible window: its window handle receives
// the live values the link library posts for the channels it subscribed, and the recording
// itself is PcLogger's. The program makes one at start and frees it at close; its maker hands
// it on as the Logging menu's commands and as the data server's PC logger readers.
#include "calprog/logging/PcLogger.h"

#include "calprog/link/DataServer.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "platform/ui/MessagePump.h"

#include <memory>
#include <string>

class QWidget;

namespace qyr::model {
class DLLInterface;
}

namespace qyr::logging {

// What the Logging menu asks of the PC logger.
class PcLogCommands
{
public:
    virtual ~PcLogCommands() = default;
    // 2 when a recording runs already, 0 when no calibration is open, else 1.
    virtual int StartLog() = 0;
    // Stops and drops what was recorded (Cancel); 2 when nothing runs, else 1.
    virtual int StopLog() = 0;
    // Stops and saves under fileName; false when the save failed: the recording is then kept
    // until SaveLogAs succeeds or DiscardLog drops it.
    virtual bool SaveLogAs(const std::string& fileName) = 0;
    virtual void DiscardLog() = 0;
    virtual void InsertMarker() = 0;
    // Samples recorded and not saved: a recording that runs (or ended when the ECU stopped
    // answering) and has values, or one kept after a failed save.
    virtual bool HoldsUnsavedRecording() const = 0;
};

// The link library's subscriptions as the logger makes them: through the status window's
// facade while one is bound. Tests put a stand-in in the way.
class PcLogLink
{
public:
    virtual ~PcLogLink() = default;
    virtual int AddReadParameter(os::WindowHandle window, const uint8_t* frame, int key) = 0;
    virtual int ClearReadParameter(os::WindowHandle window, const uint8_t* frame, int key) = 0;
};

class TOLEForm final : public PcLogCommands, public link::PcLoggerReaders, public PcLogSite
{
public:
    // owner parents the notes dialog; the Logging menu's start records calibration; host is
    // told when a log starts, stops and is to be opened; link replaces the link library (tests).
    // Throws model::DLLErr when the structured-file library cannot be loaded (the binding has
    // said so).
    TOLEForm(QWidget* owner, model::CalibrationRef calibration, LoggingHost* host,
             PcLogLink* link = nullptr);
    // Stops (without saving), and drops every channel.
    ~TOLEForm() override;
    TOLEForm(const TOLEForm&) = delete;
    TOLEForm& operator=(const TOLEForm&) = delete;

    // PcLogCommands
    int StartLog() override;
    int StopLog() override;
    bool SaveLogAs(const std::string& fileName) override;
    void DiscardLog() override;
    void InsertMarker() override;
    bool HoldsUnsavedRecording() const override;

    // link::PcLoggerReaders
    bool Active() const override { return logger_->Running(); }
    void AddReader(os::WindowHandle window, int key, int parameter) override;
    void RemoveReader(os::WindowHandle window, int key, int parameter) override;

    // The start on a given calibration: the current one for the Logging menu.
    int StartLogOf(const model::Ini<model::Stdcom>* definition,
                   const model::IniMap<model::Stdcom>* image);
    void RemoveAllChannels() { logger_->RemoveAllChannels(); }
    // WM_LIVEVALUE: wParam the parameter, lParam the raw value, at the message's time.
    void OnLiveValue(const os::WindowMessage& message);

    os::WindowHandle Handle() const { return owner_->Handle(); }
    const PcLogger& Recorder() const { return *logger_; }

private:
    // PcLogSite
    int AddReadParameter(const uint8_t* frame, int key) override;
    int ClearReadParameter(const uint8_t* frame, int key) override;
    std::string AskNotes() override;
    bool OpenLogOnSave() override;

    QWidget* parent_;
    model::CalibrationRef calibration_;
    PcLogLink* link_;
    std::unique_ptr<model::DLLInterface> dll_;
    std::unique_ptr<PcLogger> logger_;
    std::unique_ptr<ui::WindowOwner> owner_;
};

} // namespace qyr::logging
