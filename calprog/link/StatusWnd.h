#pragma once

#include "calprog/link/StatusLines.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/Owned.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QListWidget;
class QMdiSubWindow;

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

class MainWindowServices;
class TCommsForm;

using model::WM_PAUSECOMMS;

// The library file names the status window loads by default.
inline constexpr char kSerialLinkLibrary[] = "QYRCOMS.DLL";
inline constexpr char kUsbLinkLibrary[] = "QYRUSB.DLL";

// The "ECU Status" window: while it exists the program is connected (or trying to be). It loads
// the link library, binds its entry points by name, opens the link and subscribes to every
// status; its list shows how that went and what the link reports. The whole program reaches
// the library only through its facade. Creating it connects; success shows as the link window
// existing (model::CommsForm()). Destroying it closes the link and releases the library.
class TStatusWnd : public QWidget
{
    Q_OBJECT

public:
    // calibration: the one the connection is for; the link window sends its changes.
    // main: the main window's services, handed on to the link window; null for none.
    // library: the file to load; empty for QYRCOMS.DLL, or QYRUSB.DLL when the main window's
    // setting says USB.
    TStatusWnd(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
               std::string library = {});
    ~TStatusWnd() override;

    os::WindowHandle Handle() const;
    bool Online() const { return online_; }
    bool LibraryLoaded() const { return library_.IsLoaded(); }
    bool BoundUsb() const { return usesUsb_; }
    TCommsForm* LinkWindow() const;

    // The facade: each passes its arguments to the bound library (USB or serial) and returns
    // its result. Called only while a library is bound.
    void SetBigEndian(bool bigEndian);
    int32_t AddReadParameter(os::WindowHandle window, const uint8_t* frame, int32_t rateClass,
                             int32_t key);
    int32_t ClearReadParameter(os::WindowHandle window, const uint8_t* frame, int32_t rateClass,
                               int32_t key);
    int32_t AddFlagData(os::WindowHandle window, int32_t mask);
    int32_t ClearFlagData(os::WindowHandle window, int32_t mask);
    void CloseComs();
    int32_t AddCommandParameter(os::WindowHandle window, const uint8_t* frame, int32_t key);
    // The bound library's own entry, callable from any thread while it stays bound (the link
    // window's worker-side refill uses it).
    AddCommandParameterFn AddCommandEntry() const
    {
        return Entry<AddCommandParameterFn>(leAddCommandParameter);
    }
    int32_t AddPotBox(os::WindowHandle window);
    int32_t DelPotBox(os::WindowHandle window);
    int32_t AddComOk(const uint8_t* frame);
    int32_t DumpWithParity(os::WindowHandle window, int32_t selector, int32_t baud, bool option1,
                           bool option2);
    int32_t SetLog(const uint8_t* header, int32_t slotCount);
    void AbortDump();
    void ExitDump();
    void HaltRead();
    void ContinueRead();
    int32_t GetBaudRate();

    // A close of this window (its close box, Window > Close) while connected ends the link and
    // with it the calibration: it asks first (EndLinkQuestion), and No keeps both. A caller
    // that has asked already, or whose own command closes the calibration, agrees beforehand.
    void AgreeToClose() { closeAgreed_ = true; }

    // The pause dialog until the link restarts or the user closes the connection.
    void PauseComms();
    // True when a library is loaded and its restart succeeded.
    bool RestartComms();
    // Appends a line and selects it, widening the window (within its work area) until the line
    // shows whole.
    void AddStatusLine(const std::string& text);
    // WM_LINKSTATUS, and every further one already queued for this window.
    void OnCommsStatus(const os::WindowMessage& message);

    QListWidget* StatusBox = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WidenFor(const QString& line);
    void LoadCommsLibrary(const std::string& library);
    bool BindCommsFunctions();
    int32_t InitComs();
    void HandleStatus(int32_t code, int32_t detail);
    void Dispatch(const os::WindowMessage& message);
    void UpdateCaption();
    void FreeLibrary();
    template <typename Fn> Fn Entry(LinkEntry entry) const
    {
        return reinterpret_cast<Fn>(entries_[entry]);
    }

    model::CalibrationRef calibration_;
    MainWindowServices* main_;
    os::DynamicLibrary library_;
    bool online_ = false;
    bool usesUsb_ = false;
    bool closing_ = false;
    bool closeAgreed_ = false;
    std::array<void*, LinkEntryCount> entries_{};
    std::unique_ptr<ui::WindowOwner> messages_;
    QPointer<TCommsForm> commsForm_;
    // The frame in the main window's work area; null when the owner has none.
    // The work area's frame, held as a widget: a frame being freed is no sub-window any more.
    QPointer<QWidget> frame_;
};

// The question a close of the status window asks while connected.
extern const char EndLinkQuestion[];

// The status window while one exists; null otherwise.
ui::WindowSlot<TStatusWnd>& StatusWnd();

// A status window opened for one piece of work (a download, a firmware upload) and closed
// when the hold ends, on every path; the owner may free it earlier.
class StatusWindowHold
{
public:
    StatusWindowHold(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
                     std::string library);

    // Whether the window reached the link library's window, i.e. the link is up.
    bool Connected() const;
    // Closes the window now.
    void Close();

private:
    ui::Owned<TStatusWnd> window_;
};

// The "Baud" setting of the "Connect" section: the rate a connection opens at; 9600 unset.
int StoredBaudSetting();

} // namespace qyr::link
