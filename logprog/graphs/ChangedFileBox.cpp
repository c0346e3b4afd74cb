#include "logprog/graphs/ChangedFileBox.h"

#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/GraphWindowLink.h"

#include "logprog/model/LogMessages.h"
#include "platform/os/MessageBox.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace qyr::graphs {

namespace {

// The texts posted and not told yet.
std::vector<std::string>& Pending()
{
    static std::vector<std::string> texts;
    return texts;
}

} // namespace

void TellChangedFile(GraphHost* host, const std::string& fileName, const std::string& text)
{
    std::erase(Pending(), text);
    // Behind the box the windows already show what the user is told.
    if (host)
        for (GraphWindowLink* graph : GraphWindows(host->WorkArea()))
            graph->FollowChangedFiles();
    if (!host || fileName.empty()) {
        logmodel::ErrorBox(text);
        return;
    }
    if (os::ShowMessage(text + "\n\n" + ReopenQuestion, "Error", os::MsgIcon::Error,
                        os::MsgButtons::YesNo) != os::MsgAnswer::Yes)
        return;
    // Not from inside the command that found the change: the reopening closes its window.
    QTimer::singleShot(0, &host->Window(), [host, fileName] { host->ReopenDataFile(fileName); });
}

void PostChangedFileTell(GraphHost* host, const std::string& fileName, const std::string& text)
{
    QObject* context = host ? static_cast<QObject*>(&host->Window()) : QCoreApplication::instance();
    if (!context) {
        TellChangedFile(host, fileName, text);
        return;
    }
    Pending().push_back(text);
    // Gone with its window: the main window takes the timer with it.
    QTimer::singleShot(0, context, [host, fileName, text] {
        auto& pending = Pending();
        const auto it = std::find(pending.begin(), pending.end(), text);
        if (it == pending.end())
            return; // told meanwhile
        pending.erase(it);
        TellChangedFile(host, fileName, text);
    });
}

bool RefuseChangedFile(GraphHost* host, logmodel::DataFileLookup& files, int32_t session)
{
    const std::string why = ChangedFileReason(files, session);
    if (why.empty())
        return false;
    TellChangedFile(host, files.GetDataFileName(session), why);
    return true;
}

} // namespace qyr::graphs
