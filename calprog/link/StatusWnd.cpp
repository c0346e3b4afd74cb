#include "calprog/link/StatusWnd.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/LinkClose.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/RestartForm.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowSlot.h"
#include "seriallink/SerialLink.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QVBoxLayout>

namespace qyr::link {
namespace {

// The USB library's InitComs takes the window and the program's instance only.
using UsbInitComsFn = int32_t (*)(os::WindowHandle window, int32_t instance);

// Every status the link reports, and the subscription ended at the close.
constexpr int32_t kAllStatusBits = 2047;
constexpr int32_t kStatusBitsToClear = 1023;

// Takes every link message still queued for window off the queue, freeing what they carry.
void PurgeLinkMessages(os::WindowHandle window)
{
    os::WindowMessage message;
    while (os::PeekMessage(message, window, WM_LIVEVALUE, WM_ISPPROGRESS))
        ui::DiscardMessage(message);
}

} // namespace

const char EndLinkQuestion[] =
    "Closing the ECU Status window ends the connection to the ECU and closes the calibration "
    "(the work map keeps the ECU's calibration). End the connection?";

ui::WindowSlot<TStatusWnd>& StatusWnd()
{
    static ui::WindowSlot<TStatusWnd> window;
    return window;
}

TStatusWnd::TStatusWnd(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
                       std::string library)
    : QWidget(owner), calibration_(calibration), main_(main)
{
    setObjectName("StatusWnd");
    ui::SetHelpContext(*this, 1300);
    setWindowTitle("ECU Status");
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    StatusBox = new QListWidget(this);
    StatusBox->setObjectName("StatusBox");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(StatusBox);
    resize(300, 160);
    // A child of the main window's work area, shown from the start; its state is the frame's.
    if (auto* main = qobject_cast<QMainWindow*>(owner)) {
        if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget())) {
            frame_ =
                area->addSubWindow(this, Qt::SubWindow | Qt::WindowSystemMenuHint |
                                             Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
            connect(this, &QObject::destroyed, frame_, &QObject::deleteLater);
            frame_->installEventFilter(this);
            frame_->show();
        }
    }

    messages_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message); });
    StatusWnd() = this;
    online_ = false;
    LoadCommsLibrary(library);
}

TStatusWnd::~TStatusWnd()
{
    closing_ = true;
    // The frame is freed once the event loop is back at its level, which a modal form opened
    // meanwhile (the save of a downloaded log) delays: hidden now, it neither stays on screen
    // empty nor pushes the next status window aside.
    // Not when this window goes with its frame, which is then half freed.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(frame_.data()))
        frame->hide();
    const bool linkWasUp = commsForm_;
    if (library_.IsLoaded()) {
        ClearFlagData(Handle(), kStatusBitsToClear);
        delete commsForm_.data();
        PurgeLinkMessages(Handle());
        CloseComs();
        // Whatever the worker posted before it ended, then the handle itself: no link
        // message can reach this window once the library is gone.
        PurgeLinkMessages(Handle());
    }
    messages_.reset();
    FreeLibrary();
    StatusBox->clear();
    // No link, no ECU to lose: what stays open after it is offline work.
    model::SetLiveLinkLost(false);
    if (MainWindowServices* services = main_; services && linkWasUp)
        services->LinkClosed();
}

os::WindowHandle TStatusWnd::Handle() const
{
    return messages_ ? messages_->Handle() : 0;
}

TCommsForm* TStatusWnd::LinkWindow() const
{
    return commsForm_.data();
}

void TStatusWnd::AddStatusLine(const std::string& text)
{
    const QString line = ui::ToQString(text);
    StatusBox->addItem(line);
    StatusBox->setCurrentRow(StatusBox->count() - 1);
    WidenFor(line);
}

void TStatusWnd::WidenFor(const QString& line)
{
    // The item's margins and room for a scroll bar once the lines fill the box.
    const int needed = QFontMetrics(StatusBox->font()).horizontalAdvance(line) + 12 +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int more = needed - StatusBox->viewport()->width();
    if (more <= 0)
        return;
    QWidget* outer = frame_ ? frame_.data() : this;
    int width = outer->width() + more;
    // Never wider than the work area that holds it.
    if (const QWidget* area = outer->parentWidget())
        width = std::min(width, area->width() - std::max(outer->x(), 0));
    if (width > outer->width())
        outer->resize(width, outer->height());
}

void TStatusWnd::FreeLibrary()
{
    entries_.fill(nullptr);
    library_.Release();
}

void TStatusWnd::LoadCommsLibrary(const std::string& library)
{
    MainWindowServices* services = main_;
    usesUsb_ = services && services->UsesUsb();
    AddStatusLine(usesUsb_ ? "Loading USB communications library"
                           : "Loading serial communications library");
    const std::string name =
        !library.empty() ? library : (usesUsb_ ? kUsbLinkLibrary : kSerialLinkLibrary);
    if (!library_.Load(name)) {
        AddStatusLine(usesUsb_ ? "Cannot find USB communications library QYRUSB.DLL"
                               : "Cannot find serial communications library QYRCOMS.DLL");
        return;
    }
    AddStatusLine("Initialising comms...");
    if (!BindCommsFunctions())
        return;

    const int32_t result = InitComs();
    if (const char* line = usesUsb_ ? UsbInitLine(result) : SerialInitLine(result))
        AddStatusLine(line);
    if (result != 0) {
        FreeLibrary();
        return;
    }
    if (AddFlagData(Handle(), kAllStatusBits) != 0) {
        AddStatusLine("Failure adding flag data");
        return;
    }
    SetBigEndian(true);
    commsForm_ = new TCommsForm(parentWidget(), calibration_, main_);
}

bool TStatusWnd::BindCommsFunctions()
{
    const auto& table = LinkEntryPoints();
    for (int entry = 0; entry < LinkEntryCount; ++entry) {
        const LinkEntryPoint& point = table[static_cast<size_t>(entry)];
        entries_[static_cast<size_t>(entry)] =
            library_.Symbol(usesUsb_ ? point.usbName : point.serialName);
        if (entries_[static_cast<size_t>(entry)])
            continue;
        if (entry == leSetBigEndian) {
            AddStatusLine(kMissingSetBigEndianLine);
            continue;
        }
        AddStatusLine(MissingFunctionLine(static_cast<LinkEntry>(entry), usesUsb_));
        AddStatusLine(kContactProviderLine);
        FreeLibrary();
        return false;
    }
    return true;
}

int StoredBaudSetting()
{
    model::RegFunc registry(model::BaseKey);
    int baud = 9600;
    if (!registry.ReadWriteInteger(model::RegLayout::Connect, model::RegLayout::Baud, false, &baud))
        baud = 9600;
    return baud;
}

int32_t TStatusWnd::InitComs()
{
    if (usesUsb_)
        return Entry<UsbInitComsFn>(leInitComs)(Handle(), 0);
    model::RegFunc registry(model::BaseKey);
    std::string port = model::RegLayout::DefaultPort;
    if (!registry.ReadWriteString(model::RegLayout::Connect, model::RegLayout::Port, false, &port))
        port = model::RegLayout::DefaultPort;
    const int baud = StoredBaudSetting();
    MainWindowServices* services = main_;
    const bool autoBaud = services && services->AutoBaud();
    return Entry<InitComsFn>(leInitComs)(Handle(), 0, port.c_str(), baud, 'O', 1, 8, nullptr, 0,
                                         autoBaud ? 1 : 0);
}

void TStatusWnd::SetBigEndian(bool bigEndian)
{
    if (auto setBigEndian = Entry<SetBigEndianFn>(leSetBigEndian))
        setBigEndian(bigEndian ? 1 : 0);
}

int32_t TStatusWnd::AddReadParameter(os::WindowHandle window, const uint8_t* frame,
                                     int32_t rateClass, int32_t key)
{
    return Entry<AddReadParameterFn>(leAddReadParameter)(window, frame, rateClass, key);
}

int32_t TStatusWnd::ClearReadParameter(os::WindowHandle window, const uint8_t* frame,
                                       int32_t rateClass, int32_t key)
{
    return Entry<ClearReadParameterFn>(leClearReadParameter)(window, frame, rateClass, key);
}

int32_t TStatusWnd::AddFlagData(os::WindowHandle window, int32_t mask)
{
    return Entry<AddFlagDataFn>(leAddFlagData)(window, mask);
}

int32_t TStatusWnd::ClearFlagData(os::WindowHandle window, int32_t mask)
{
    return Entry<ClearFlagDataFn>(leClearFlagData)(window, mask);
}

void TStatusWnd::CloseComs()
{
    CloseLinkServingBoxes(Entry<CloseComsFn>(leCloseComs));
}

int32_t TStatusWnd::AddCommandParameter(os::WindowHandle window, const uint8_t* frame, int32_t key)
{
    return Entry<AddCommandParameterFn>(leAddCommandParameter)(window, frame, key);
}

int32_t TStatusWnd::AddPotBox(os::WindowHandle window)
{
    return Entry<AddPotBoxFn>(leAddPotBox)(window);
}

int32_t TStatusWnd::DelPotBox(os::WindowHandle window)
{
    return Entry<DelPotBoxFn>(leDelPotBox)(window);
}

int32_t TStatusWnd::AddComOk(const uint8_t* frame)
{
    return Entry<AddComOkFn>(leAddComOk)(frame);
}

int32_t TStatusWnd::DumpWithParity(os::WindowHandle window, int32_t selector, int32_t baud,
                                   bool option1, bool option2)
{
    return Entry<DumpWithParityFn>(leDumpWithParity)(window, selector, baud, option1 ? 1 : 0,
                                                     option2 ? 1 : 0);
}

int32_t TStatusWnd::SetLog(const uint8_t* header, int32_t slotCount)
{
    return Entry<SetLogFn>(leSetLog)(header, slotCount);
}

void TStatusWnd::AbortDump()
{
    Entry<AbortDumpFn>(leAbortDump)();
}

void TStatusWnd::ExitDump()
{
    Entry<ExitDumpFn>(leExitDump)();
}

void TStatusWnd::HaltRead()
{
    Entry<HaltReadFn>(leHaltRead)();
}

void TStatusWnd::ContinueRead()
{
    Entry<ContinueReadFn>(leContinueRead)();
}

int32_t TStatusWnd::GetBaudRate()
{
    return Entry<GetBaudRateFn>(leGetBaudRate)();
}

bool TStatusWnd::RestartComms()
{
    return library_.IsLoaded() && Entry<RestartComsFn>(leRestartComs)() == 0;
}

void TStatusWnd::PauseComms()
{
    if (library_.IsLoaded()) {
        // Like the close, the pause waits for the link's worker, which may be waiting for this
        // thread to show a box.
        auto pauseComs = Entry<PauseComsFn>(lePauseComs);
        ui::RunServingUiCalls([pauseComs] { pauseComs(); });
    }
    QPointer<TStatusWnd> self(this);
    for (;;) {
        int result;
        {
            TRestartForm form(this);
            result = ui::ExecModal(form);
        }
        if (!self)
            return;
        if (result == ui::mrOk) {
            if (RestartComms())
                return;
            continue;
        }
        if (result == ui::mrCancel) {
            // Closing the calibration closes the link window and with it, maybe, this one.
            if (MainWindowServices* services = main_) {
                services->SaveDefaultTemplate();
                services->CloseCalibration(true);
            }
            return;
        }
    }
}

void TStatusWnd::Dispatch(const os::WindowMessage& message)
{
    switch (message.message) {
    case WM_LINKSTATUS:
        OnCommsStatus(message);
        break;
    case WM_PAUSECOMMS:
        if (!closing_)
            PauseComms();
        break;
    default:
        ui::DiscardMessage(message);
        break;
    }
}

void TStatusWnd::OnCommsStatus(const os::WindowMessage& message)
{
    os::WindowMessage next = message;
    do {
        if (closing_)
            return;
        HandleStatus(static_cast<int32_t>(next.wParam), static_cast<int32_t>(next.lParam));
        StatusBox->setCurrentRow(StatusBox->count() - 1);
    } while (os::PeekMessage(next, Handle(), WM_LINKSTATUS, WM_LINKSTATUS));
}

void TStatusWnd::HandleStatus(int32_t code, int32_t detail)
{
    const StatusEffect effect = LinkStatusEffect(code, detail, LineErrorsShown());
    if (effect.online) {
        online_ = *effect.online;
        if (isMinimized())
            UpdateCaption();
    }
    for (const auto& line : effect.lines)
        AddStatusLine(line);
    if (effect.online) {
        // The status bar shows that the ECU is off line, the live windows that their values
        // are the last ones read; a good answer again restores both. The bar first: what the
        // live windows are told may end in a box.
        QPointer<TStatusWnd> self(this);
        if (MainWindowServices* services = main_)
            services->SetEcuOffline(!*effect.online);
        if (self)
            model::SetLiveLinkLost(!*effect.online);
    }
}

void TStatusWnd::UpdateCaption()
{
    const QWidget* shown = frame_ ? frame_.data() : this;
    const WindowShow show = shown->isMinimized()   ? WindowShow::Minimised
                            : shown->isMaximized() ? WindowShow::Maximised
                                                   : WindowShow::Normal;
    if (auto caption = StatusCaption(show, online_))
        setWindowTitle(ui::ToQString(*caption));
}

void TStatusWnd::closeEvent(QCloseEvent* event)
{
    // A user tidying windows does not expect the link and the calibration to go with this one.
    if (!closing_ && !closeAgreed_ && commsForm_) {
        QPointer<TStatusWnd> self(this);
        const os::MsgAnswer answer = os::ShowMessage(EndLinkQuestion, model::MessageCaption(),
                                                     os::MsgIcon::Question, os::MsgButtons::YesNo);
        if (!self)
            return;
        if (answer != os::MsgAnswer::Yes) {
            event->ignore();
            return;
        }
        closeAgreed_ = true;
    }
    QWidget::closeEvent(event);
}

void TStatusWnd::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdateCaption();
}

bool TStatusWnd::eventFilter(QObject* watched, QEvent* event)
{
    // The frame's last events come while it is half destroyed: its type is asked before it
    // is compared, so the weak pointer never casts an object that is no frame any more.
    if (event->type() == QEvent::WindowStateChange && qobject_cast<QMdiSubWindow*>(watched) &&
        watched == frame_)
        UpdateCaption();
    return QWidget::eventFilter(watched, event);
}

void TStatusWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateCaption();
}

StatusWindowHold::StatusWindowHold(QWidget* owner, model::CalibrationRef calibration,
                                   MainWindowServices* main, std::string library)
    : window_(new TStatusWnd(owner, calibration, main, std::move(library)))
{
    window_->show();
}

bool StatusWindowHold::Connected() const
{
    return window_ && window_->LinkWindow();
}

void StatusWindowHold::Close()
{
    window_ = {};
}

} // namespace qyr::link
