#pragma once

#include <QDialog>

class QPushButton;

namespace qyr::link {

// "Paused...": the link is paused until the user restarts it (OK) or closes the connection
// (Cancel, also the close box).
class TRestartForm : public QDialog
{
    Q_OBJECT

public:
    explicit TRestartForm(QWidget* owner);

    QPushButton* RestartButton = nullptr;
    QPushButton* Button2 = nullptr;

    // Minimised, the dialog stays normal and the whole program is minimised instead.
    void FormResize();

protected:
    void changeEvent(QEvent* event) override;
};

} // namespace qyr::link
