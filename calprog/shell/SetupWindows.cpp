#include "SetupWindows.h"

#include "link/NoticeDialog.h"
#include "ui/Text.h"
#include "ui/WindowSlot.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace qyr::shell {

TConfigWizard::TConfigWizard(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "ConfigWizard", "Vehicle Configuration Wizard",
                                 "The vehicle configuration wizard is not available in this "
                                 "version.",
                                 "Cancel");
}

TIgnSetup::TIgnSetup(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "IgnSetup", "Ignition Setup",
                                 "Setting the ignition timing is not available in this version.");
}

TOPCfgWnd::TOPCfgWnd(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "OPCfgWnd", "Configure Outputs",
                                 "Configuring the outputs is not available in this version.");
}

namespace {

ui::WindowSlot<TFuelOpWnd>& FuelOpSlot()
{
    static ui::WindowSlot<TFuelOpWnd> window;
    return window;
}

ui::WindowSlot<TIgnOpWnd>& IgnOpSlot()
{
    static ui::WindowSlot<TIgnOpWnd> window;
    return window;
}

void BuildOptionWindow(QWidget& window, const char* objectName, const char* caption,
                       const char* text)
{
    window.setObjectName(objectName);
    window.setWindowTitle(caption);
    auto* label = new QLabel(text, &window);
    label->setObjectName("InfoLabel");
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    window.setAttribute(Qt::WA_DeleteOnClose);
    window.resize(320, 80);
}

} // namespace

TFuelOpWnd::TFuelOpWnd(QWidget* owner) : QWidget(owner, Qt::Window)
{
    BuildOptionWindow(*this, "FuelOpWnd", "Injector Options",
                      "The injector options window is not available in this version.");
    FuelOpSlot() = this;
}

TFuelOpWnd::~TFuelOpWnd() = default;

TIgnOpWnd::TIgnOpWnd(QWidget* owner) : QWidget(owner, Qt::Window)
{
    BuildOptionWindow(*this, "IgnOpWnd", "Coil Options",
                      "The coil options window is not available in this version.");
    IgnOpSlot() = this;
}

TIgnOpWnd::~TIgnOpWnd() = default;

void TFuelOpWnd::closeEvent(QCloseEvent* event)
{
    closed_ = true;
    QWidget::closeEvent(event);
}

void TIgnOpWnd::closeEvent(QCloseEvent* event)
{
    closed_ = true;
    QWidget::closeEvent(event);
}

QWidget* FuelOpWnd()
{
    TFuelOpWnd* window = FuelOpSlot();
    return window && !window->closed_ ? window : nullptr;
}

QWidget* IgnOpWnd()
{
    TIgnOpWnd* window = IgnOpSlot();
    return window && !window->closed_ ? window : nullptr;
}

} // namespace qyr::shell
