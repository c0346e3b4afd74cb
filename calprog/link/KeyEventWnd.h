#pragma once

// "Keyboard Events": key mode. While the window exists it holds the keyboard focus, invisible,
// and every key press applies the selections made for that key and shift state: a live
// parameter is sent to the ECU, an option, or the table or map cell at the engine's live
// operating point, is stepped through the write services (online: through the link window,
// so the image changes when the ECU confirms). Esc or a click ends key mode.
#include "calprog/link/KeyMode.h"
#include "calprog/link/LinkServices.h"

#include "calprog/model/Ini.h"
#include "calprog/model/Views.h"
#include "platform/os/WindowMessages.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace qyr::ui {
class WindowOwner;
}

namespace qyr::link {

// Where the key-mode window's subscriptions go: the data server, or a stand-in of a test.
class KeyModeReaders
{
public:
    virtual ~KeyModeReaders() = default;
    virtual bool AddReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                           int parameter, int rateClass, int key) = 0;
    virtual bool RemoveReader(const model::Ini<model::Stdcom>* definition, os::WindowHandle window,
                              int parameter, int rateClass, int key) = 0;
};

class TKeyEventForm : public QWidget
{
    Q_OBJECT

public:
    // context: the main window's services and where the subscriptions go; the key-mode
    // readers when given, else the data server.
    TKeyEventForm(QWidget* owner, model::CalibrationRef calibration, LinkContext context);
    ~TKeyEventForm() override;

    // Drops the entries and reads the current ECU's selections again; the main window calls it
    // after the set-up window closed with OK.
    Q_INVOKABLE void LoadKeyEvents();
    void ClearKeyEvents();

    void Dispatch(const os::WindowMessage& message);
    void OnLiveValue(const os::WindowMessage& message);
    // Applies every entry of the key code and shift state, in entry order.
    void FormKeyDown(int code, int state);
    void ApplyKeyEvent(int entry);

    os::WindowHandle Handle() const;
    const std::vector<KeyEvent>& Entries() const { return entries; }
    // The subscriptions made: parameter and key each.
    const std::vector<std::pair<int, int>>& Subscriptions() const { return subscribed; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    model::CalibrationRef calibration_;
    LinkContext context_;
    void FormActivate();
    void FormClose();

    const model::Ini<model::Stdcom>* definition = nullptr;
    std::vector<KeyEvent> entries;
    std::vector<std::pair<int, int>> subscribed;
    std::unique_ptr<ui::WindowOwner> owner;
    bool closed = false;

    friend TKeyEventForm* KeyEventForm();
};

// The key-mode window while it is open; null once it has closed. Key mode is on while it is set.
TKeyEventForm* KeyEventForm();

} // namespace qyr::link
