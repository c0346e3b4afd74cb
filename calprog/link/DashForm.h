#pragma once

// The run-time dashboard window: one dash file's elements, kept live. Every parameter-bound
// element reads its parameter through the data server under its own index as key; a burst of
// queued values is drawn once per element with the newest value. Elements entering a warning
// light the dash's lamps and run the message line, which shows each element in warning in turn,
// one a second.
#include "calprog/link/DashDispList.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/MessagePump.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace qyr::components {
class FrameRepaint;
}

namespace qyr::link {

// Where a dash window's subscriptions go: the data server, or a stand-in of a test.
class DashReaders
{
public:
    virtual ~DashReaders() = default;
    virtual bool AddReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                           int parameter, int rateClass, int key) = 0;
    virtual bool RemoveReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                              int parameter, int rateClass, int key) = 0;
};

// "A dashboard contained in this template has been deleted..." as the two constructors say it.
extern const char* const DashDeletedText;
extern const char* const DashDeletedShortText;

class TDashForm : public QWidget, public model::DashWindow
{
    Q_OBJECT

public:
    using DashIni = model::Ini<model::Stdcom>;

    // The menus' constructor: name is a file path or a registry value name. The caller closes
    // the window when Loaded() is false. context: the main window's services and where the
    // subscriptions go, the dash readers when given, else the data server.
    TDashForm(const std::string& name, QWidget* owner, const DashIni* definition,
              LinkContext context);
    // The window templates': the window state first, the shorter not-found message.
    TDashForm(const std::string& name, QWidget* owner, const DashIni* definition,
              LinkContext context, Qt::WindowStates state);
    ~TDashForm() override;

    bool Loaded() const { return loaded; }
    // The caption becomes "<dash> - <calibration>" when the slot is the window's.
    void SetCalibrationTitle(int slot, const std::string& calibrationName);
    void SubscribeAll();

    // DashWindow.
    const model::Ini<model::Stdcom>* Definition() const override { return definition; }
    void Close() override;
    std::string DashName() const override { return dashName; }
    void Reload() override;

    // The window's posted messages: live values go to OnLiveValue.
    void Dispatch(const os::WindowMessage& message);
    void OnLiveValue(const os::WindowMessage& message);
    os::WindowHandle Handle() const { return owner ? owner->Handle() : 0; }

    void FormResize();
    void AAAClick();
    void Timer1Timer();

    TDashDispList& List() { return *list; }
    // How many element drawings live values caused (one an element a frame at most); the text
    // on the message line.
    int Drawings() const { return drawings; }
    // How many live values the window took off its queue, coalesced ones included.
    long Taken() const { return taken; }
    const std::string& MessageLine() const { return messageLine; }
    // The dash is veiled and says "ECU OFF LINE": the link has lost its ECU, so its needles and
    // values are the last ones read.
    bool ShowsLinkLost() const { return linkLost; }
    // The subscriptions made: parameter and key each.
    const std::vector<std::pair<int, int>>& Subscriptions() const { return subscribed; }

    QMenu* PopupMenu;
    QAction* AAA;
    QTimer* Timer1;
    // The elements whose values changed, painted once a frame.
    components::FrameRepaint* Frame;

    static constexpr int MinWidth = 100;
    static constexpr int MinHeight = 120;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Init(const std::string& name, bool shortMessage);
    bool ReadByName(bool takeDesignSize, bool showMissing, bool shortMessage);
    void UnsubscribeAll();
    // After an element's drawing: the message timer follows the dash's warning count.
    void WarningChanged(int before);
    void DrawMessage(int element);
    // The frame's end: each element whose value changed is drawn once, with its newest value.
    void DrawPendingValues();

    const DashIni* definition = nullptr;
    LinkContext context_;
    std::unique_ptr<TDashDispList> list;
    std::unique_ptr<ui::WindowOwner> owner;
    std::unique_ptr<model::LiveLinkWatch> linkWatch;
    bool linkLost = false;
    model::ViewRegistration<model::DashWindow> entry;
    std::string dashName;
    std::string caption;
    bool loaded = false;
    bool closed = false;
    int drawings = 0;
    long taken = 0;
    // The newest value of each element not drawn yet, by element; empty slots have none.
    std::vector<std::optional<int32_t>> pending;
    std::string messageLine;
    std::vector<std::pair<int, int>> subscribed;
    QWidget* childParent = nullptr;
    Qt::WindowFlags childFlags;
};

} // namespace qyr::link
