#pragma once

// The simulated ECU behind a fake line as a device on a real line behaves: it takes the
// requests in the order they were written and answers each in turn, none before the one ahead
// of it is out. Chosen requests are answered late (after the link's time-out), and may be sent
// twice, as a busy machine or a noisy line delivers them.

#include "platform/os/FakeSerialPort.h"
#include "tools/ecusim/EcuSimulator.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qyr::link::testing {

class LateAnswerDevice
{
public:
    struct Late
    {
        std::chrono::milliseconds delay{0};
        int copies = 1;
    };

    LateAnswerDevice(std::shared_ptr<os::FakeLine> line, ecusim::EcuSimulator& ecu)
        : line_(std::move(line)), ecu_(ecu)
    {
        // The line may still call a responder it took before it was replaced: what it writes
        // goes to an inbox that outlives the device.
        line_->SetResponder([inbox = inbox_](const std::vector<uint8_t>& written) {
            std::chrono::milliseconds stall{0};
            {
                std::lock_guard lock(inbox->mutex);
                inbox->written.push_back(written);
                if (inbox->stallEvery > 0 && ++inbox->writes % inbox->stallEvery == 0)
                    stall = inbox->stall;
            }
            inbox->wake.notify_all();
            // The byte is on the line; the write returns late, as on a machine whose scheduler
            // holds the writing thread.
            std::this_thread::sleep_for(stall);
            return std::vector<uint8_t>{};
        });
        thread_ = std::thread([this] { Run(); });
    }
    ~LateAnswerDevice()
    {
        line_->SetResponder({});
        {
            std::lock_guard lock(inbox_->mutex);
            inbox_->stop = true;
        }
        inbox_->wake.notify_all();
        thread_.join();
    }
    LateAnswerDevice(const LateAnswerDevice&) = delete;
    LateAnswerDevice& operator=(const LateAnswerDevice&) = delete;

    // The nth request of a kind (counted from 1; a dump step is any of 'G', 'f', 'Z', 'X') is
    // answered this way.
    void Plan(ecusim::SimRequest kind, int nth, Late late)
    {
        std::lock_guard lock(inbox_->mutex);
        plan_[{kind, nth}] = late;
    }

    // Every nth write returns this long after its bytes went out (the device's answer is
    // timed from when they did).
    void StallWrites(int every, std::chrono::milliseconds stall)
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->stallEvery = every;
        inbox_->stall = stall;
    }

private:
    void Run()
    {
        std::vector<uint8_t> input;
        std::map<ecusim::SimRequest, int> counts;
        std::unique_lock lock(inbox_->mutex);
        while (!inbox_->stop) {
            if (inbox_->written.empty()) {
                inbox_->wake.wait(lock);
                continue;
            }
            const auto written = inbox_->written.front();
            inbox_->written.pop_front();
            input.insert(input.end(), written.begin(), written.end());
            const auto arrived = std::chrono::steady_clock::now();
            lock.unlock();
            while (auto handled = ecu_.Handle(input, line_->Settings().baud)) {
                input.erase(input.begin(), input.begin() + static_cast<long>(handled->consumed));
                Late late;
                {
                    std::lock_guard planLock(inbox_->mutex);
                    const int nth = ++counts[handled->kind];
                    if (auto found = plan_.find({handled->kind, nth}); found != plan_.end())
                        late = found->second;
                }
                std::this_thread::sleep_until(arrived + late.delay);
                for (int copy = 0; copy < late.copies && !handled->reply.empty(); ++copy)
                    line_->Send(handled->reply);
            }
            lock.lock();
        }
    }

    struct Inbox
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::vector<uint8_t>> written;
        bool stop = false;
        int writes = 0;
        int stallEvery = 0;
        std::chrono::milliseconds stall{0};
    };

    std::shared_ptr<os::FakeLine> line_;
    ecusim::EcuSimulator& ecu_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::map<std::pair<ecusim::SimRequest, int>, Late> plan_; // under the inbox's lock
    std::thread thread_;
};

} // namespace qyr::link::testing
