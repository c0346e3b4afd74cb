#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qyr::shell {

// The safety warning before going online, with "Don't show this warning again": that choice
// is stored only when the user goes on with OK.
class TWarnForm : public QDialog
{
    Q_OBJECT

public:
    explicit TWarnForm(QWidget* owner);

    // Whether the warning is to be shown: the stored "ShowWarning", true when absent.
    static bool WarningWanted();

    QLabel* Image1 = nullptr;
    QLabel* WarningLabel = nullptr;
    QCheckBox* NoShowCB = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    void FormShow();
    void FormClose(int modalResult);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace qyr::shell
