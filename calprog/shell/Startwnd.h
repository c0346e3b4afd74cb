#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qyr::shell {

// The start question, asked through the dialog seam on the start timer's first tick:
// "Connect" (OK) connects, "Work offline" or Escape (Cancel) works offline.
class TStartForm : public QDialog
{
    Q_OBJECT

public:
    explicit TStartForm(QWidget* owner);

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

} // namespace qyr::shell
