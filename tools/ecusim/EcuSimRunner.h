#pragma once

#include "tools/ecusim/EcuSimulator.h"
#include "tools/ecusim/EngineModel.h"
#include "tools/ecusim/LateReplies.h"

#include "platform/os/SerialPort.h"

#include <atomic>
#include <string>
#include <thread>

namespace qyr::ecusim {

// The time a byte takes on a serial line in this frame: a start bit, its data bits, a parity bit
// unless the parity is none, and its stop bits (one and a half as such); zero at no rate.
std::chrono::steady_clock::duration LineByteTime(const os::SerialSettings& line);

// Runs an EcuSimulator on a pseudo-terminal on its own thread: the link opens PortPath() (or
// a "COMn" the port map points at it) as it would open a serial port.
class EcuSimRunner
{
public:
    EcuSimRunner();
    ~EcuSimRunner();
    EcuSimRunner(const EcuSimRunner&) = delete;
    EcuSimRunner& operator=(const EcuSimRunner&) = delete;

    // Opens the pseudo-terminal and starts answering. False with Error() on failure.
    bool Start();
    void Stop();
    const std::string& PortPath() const { return portPath_; }
    const std::string& Error() const { return error_; }

    EcuSimulator& Ecu() { return ecu_; }

    // A pseudo-terminal moves bytes at once; pacing holds each request until its bytes would
    // have crossed the line at the rate and in the frame the link set (LineByteTime), and each
    // reply until its own bytes would have. The terminal's own delay counts as time on the line.
    void SetPacing(bool pace) { pacing_ = pace; }
    // Whether the link's line carries a parity bit. A pseudo-terminal drops the parity the link
    // sets, so the runner cannot read it there: it counts one unless told the link sends none
    // (the programs' links always set parity). A line that shows its parity counts what it shows.
    void SetLineParity(bool parity) { lineParity_ = parity; }
    // Each write is answered this much later than it would be otherwise, as by an ECU slow to
    // program its memory. Set before Start.
    void SetWriteDelay(std::chrono::milliseconds delay) { writeDelay_ = delay; }
    // Every answer this much after the line's pace, as a slow ECU's (a write's the write delay
    // more).
    void SetAnswerDelay(std::chrono::milliseconds delay) { answerDelay_ = delay; }

    // A running engine moving the ECU's live values: while started, the runner advances it in
    // 10 ms steps of simulated time, speed times as fast as real time. Set before Start; the
    // engine (built on Ecu()) outlives the runner's Stop. Null runs no engine.
    void SetEngine(EngineModel* engine, double speed = 1.0);

private:
    void Run();
    void RunEngine();
    // The shortest time a byte takes through the terminal from one end to the other.
    std::chrono::steady_clock::duration MeasureHop(int from, int to);
    // Waits until deadline unless Stop comes first; false when stopped.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    EcuSimulator ecu_;
    int master_ = -1;
    int slave_ = -1;
    int wakeFd_ = -1;
    std::string portPath_;
    std::string error_;
    std::thread thread_;
    std::thread engineThread_;
    EngineModel* engine_ = nullptr;
    double engineSpeed_ = 1.0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pacing_{false};
    std::atomic<bool> lineParity_{true};
    std::chrono::milliseconds writeDelay_{0};
    std::chrono::milliseconds answerDelay_{0};
    std::chrono::steady_clock::duration hopToEcu_{};
    std::chrono::steady_clock::duration hopToLink_{};
    // Answers a fault holds back (EcuSimulator::SetAnswerHook), and every one after them.
    LateReplies late_;
};

} // namespace qyr::ecusim
