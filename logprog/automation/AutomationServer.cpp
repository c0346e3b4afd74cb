/*
 * Keeps a process-wide table from server id to creator function and builds servers through it.
 * RegisterAutomationCreator changes the table and CreateAutomationServer looks an id up, both
 * under one mutex; an id has to be registered before it can be created.
 */
#include "logprog/automation/AutomationServer.h"

#include <map>
#include <mutex>

namespace qyr::automation {

namespace {

std::mutex& CreatorsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, AutomationCreator, std::less<>>& Creators()
{
    static std::map<std::string, AutomationCreator, std::less<>> creators;
    return creators;
}

} // namespace

std::unique_ptr<AutomationServer> CreateAutomationServer(std::string_view id)
{
    // A copy is taken under the lock and called after its release, so a slow creator holds up no
    // other thread and may itself use the table.
    AutomationCreator creator;
    {
        std::lock_guard guard(CreatorsLock());
        auto found = Creators().find(id);
        if (found != Creators().end())
            creator = found->second;
    }
    if (!creator)
        throw AutomationError("No automation server is registered as " + std::string(id));
    std::unique_ptr<AutomationServer> server = creator();
    if (!server)
        throw AutomationError("The automation server " + std::string(id) + " is not available");
    return server;
}

AutomationCreator RegisterAutomationCreator(std::string_view id, AutomationCreator creator)
{
    std::lock_guard guard(CreatorsLock());
    auto& creators = Creators();
    AutomationCreator previous;
    auto found = creators.find(id);
    if (found != creators.end()) {
        previous = std::move(found->second);
        creators.erase(found);
    }
    if (creator)
        creators.emplace(std::string(id), std::move(creator));
    return previous;
}

} // namespace qyr::automation
