#pragma once

#include "platform/os/SerialPort.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qyr::os {

// The far end of an in-process serial port, for tests: what a device on the line sees and does.
// Ports opened on it (Open) are SerialPort objects; the test keeps the line and plays the
// device: it sends bytes, answers writes, raises line errors and sets the modem lines, none of
// which a pseudo-terminal can do.
class FakeLine : public std::enable_shared_from_this<FakeLine>
{
public:
    static std::shared_ptr<FakeLine> Make() { return std::shared_ptr<FakeLine>(new FakeLine); }

    // A port on this line, or nullptr while opening is set to fail.
    std::unique_ptr<SerialPort> Open();
    void FailOpen(bool fail);
    // Makes GetSettings and SetSettings of every port fail.
    void FailSettings(bool fail);
    // Makes writes fail after transferring nothing.
    void FailWrites(bool fail);

    // Bytes the device sends; a port's Read receives them.
    void Send(const std::vector<uint8_t>& bytes);
    // Answers each write with what the function returns (called outside the line's lock).
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& written)>;
    void SetResponder(Responder responder);

    // Everything ports wrote since the last call.
    std::vector<uint8_t> TakeWritten();
    // Waits until at least count bytes wait in TakeWritten, at most timeout.
    bool WaitForWritten(size_t count, std::chrono::milliseconds timeout);

    // Line-error bits a port reports next (TakeLineErrors); a waiting read ends with LineEvent.
    void RaiseLineErrors(uint32_t bits);
    void SetModemLines(const ModemLines& lines);

    SerialSettings Settings() const;
    bool Dtr() const;
    bool Rts() const;
    bool Break() const;
    int Purges() const;
    int OpenPorts() const;
    // How often a port read the modem input lines.
    int ModemLineReads() const;
    // Every setting a port put on the line, in order.
    std::vector<SerialSettings> SettingsHistory() const;
    // (DTR, RTS) after every change of either, in order.
    std::vector<std::pair<bool, bool>> OutputHistory() const;

private:
    FakeLine() = default;
    friend class FakeSerialPort;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> toPort_;
    std::vector<uint8_t> written_;
    Responder responder_;
    uint32_t lineErrors_ = 0;
    ModemLines modemLines_;
    SerialSettings settings_;
    std::vector<SerialSettings> settingsHistory_;
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;
    bool failOpen_ = false;
    bool failSettings_ = false;
    bool failWrites_ = false;
    int purges_ = 0;
    int openPorts_ = 0;
    int modemLineReads_ = 0;
    std::vector<std::pair<bool, bool>> outputs_;
};

} // namespace qyr::os
