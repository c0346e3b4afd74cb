#pragma once

// The one entry point for live values. A window subscribes a live parameter with its handle,
// a rate class (0 fastest .. 7 slowest) and a key of its own; for the online calibration the
// subscription goes to the link library's read table through the status window, and the
// library then posts WM_LIVEVALUE (wParam the key, lParam the value) straight to the window,
// at the rate of the fastest subscriber of that parameter. The library's table is the list of
// subscriptions: the server keeps none. Windows take the values with model::DrainLiveValues.

#include "calprog/model/Ini.h"
#include "platform/os/WindowMessages.h"

#include <cstdint>
#include <functional>

namespace qyr::link {

// The PC data logger as the data server sees it: while it records, it makes a log channel of
// each parameter some window reads. The logging windows implement it; the data server asks its
// maker for the one that exists at each subscription.
class PcLoggerReaders
{
public:
    virtual ~PcLoggerReaders() = default;
    // Whether a recording runs; only then is the logger told.
    virtual bool Active() const = 0;
    // One window more (less) reads the parameter: the window and key of its subscription,
    // so that only a reader that was counted is uncounted.
    virtual void AddReader(os::WindowHandle window, int key, int parameter) = 0;
    virtual void RemoveReader(os::WindowHandle window, int key, int parameter) = 0;
};

class MainWindowServices;

// The definition of the online calibration: the current one while the main window is online;
// null otherwise (and without a main window).
const model::Ini<model::Stdcom>* OnlineDefinition(const MainWindowServices* main);

class DataServer
{
public:
    // main: whose online calibration the subscriptions are for; logger: the PC logger's
    // readers while its window exists (null otherwise). Either may be missing.
    DataServer(MainWindowServices* main, std::function<PcLoggerReaders*()> logger);

    // The rate class and key must be given unchanged to the matching remove: the library
    // matches them exactly.

    // Subscribes the definition's parameter. False, with a box for the library's failure or
    // overload, when the library refused; false without a box when the definition is not the
    // online one or the link is not open.
    bool AddReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                   int parameter, int rateClass, int key);
    // Ends the subscription. "Comms library failure" when the library did not know it.
    bool RemoveReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                      int parameter, int rateClass, int key);
    // The same for a raw 2-byte read frame; possible only while a definition is online.
    bool AddFrameReader(os::WindowHandle window, const uint8_t* frame, int rateClass, int key);
    bool RemoveFrameReader(os::WindowHandle window, const uint8_t* frame, int rateClass, int key);

private:
    bool Subscribe(os::WindowHandle window, const uint8_t* frame, int rateClass, int key);
    bool Unsubscribe(os::WindowHandle window, const uint8_t* frame, int rateClass, int key);
    PcLoggerReaders* RecordingLogger() const;

    MainWindowServices* main_;
    std::function<PcLoggerReaders*()> logger_;
};

} // namespace qyr::link
