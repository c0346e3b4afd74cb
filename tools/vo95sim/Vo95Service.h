#pragma once

// The stand-in's service: takes requests on a local socket (only from the user's own processes,
// in a folder only the user can enter), runs them on the simulator, logs every call as one line
// and injects the faults it was told to (fail the n-th call of a method, or never answer it).
#include "tools/vo95sim/Vo95Simulator.h"

#include "logprog/automation/AutomationProtocol.h"

#include <QObject>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace qyr::vo95sim {

struct Fault
{
    automation::AutomationMethod method = automation::AutomationMethod::GetStatus;
    // The call (1-based) it hits; 0 every call.
    int call = 0;
    // Never answer instead of failing.
    bool hang = false;
};

// "GetStatus:2" fails the second GetStatus, "ParamList" every one; false for an unknown method or
// a bad number.
bool ParseFault(const std::string& text, bool hang, Fault& fault);

class Vo95Service : public QObject
{
    Q_OBJECT

public:
    // callLog: a file that gets one line per call (none when empty). stepMs: the manual clock
    // moves by that much before each ParamList (0: it does not).
    Vo95Service(Vo95Simulator& simulator, std::vector<Fault> faults, const std::string& callLog,
                int64_t stepMs = 0, QObject* parent = nullptr);
    ~Vo95Service() override;

    // Listens on path after checking its folder; false with error set.
    bool Listen(const std::string& path, std::string& error);

    // One request body: the reply message to send, or nothing (never answer). Malformed requests
    // get a failed reply.
    std::optional<std::vector<uint8_t>> Handle(const std::vector<uint8_t>& body);

    // The call log's lines so far.
    const std::vector<std::string>& Calls() const { return calls_; }

private:
    class Connection;
    // A connection from the listening socket, as its descriptor.
    void Accept(int descriptor);

    Vo95Simulator& simulator_;
    std::vector<Fault> faults_;
    std::map<automation::AutomationMethod, int> counts_;
    std::ofstream log_;
    std::vector<std::string> calls_;
    int64_t stepMs_;
    QLocalServer* server_ = nullptr;
};

} // namespace qyr::vo95sim
