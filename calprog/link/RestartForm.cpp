/*
 * Builds a two-button dialog whose accept or reject result tells the caller whether to restart or
 * close the link. It also turns its own minimising into minimising the other visible top-level
 * windows: changeEvent passes each window state change to FormResize.
 */
#include "calprog/link/RestartForm.h"

#include "platform/ui/Help.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace qyr::link {

TRestartForm::TRestartForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("RestartForm");
    ui::SetHelpContext(*this, 3600);
    setWindowTitle("Paused...");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    RestartButton = new QPushButton("&Restart comms", this);
    RestartButton->setObjectName("RestartButton");
    RestartButton->setDefault(true);
    Button2 = new QPushButton("&Close connection", this);
    Button2->setObjectName("Button2");
    connect(RestartButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(RestartButton);
    layout->addWidget(Button2);
}

void TRestartForm::FormResize()
{
    // Also ends the recursion: clearing the minimised state below can raise another state change,
    // which comes back here and returns at once.
    if (!isMinimized())
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows are left out because showMinimized would make them visible.
        if (window != this && window->isVisible())
            window->showMinimized();
    }
}

void TRestartForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        FormResize();
}

} // namespace qyr::link
