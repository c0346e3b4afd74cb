#pragma once

// The windows and checks of the connection, key mode and compare work that the file commands
// already call. Each is the least that lets the commands run; the work that builds the real
// window replaces its entry here.
#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

namespace qyr::shell {

// The connect window: runs its connection operation (1: connect) while shown modally. OK when
// the ECU is identified and its calibration is current, Cancel when the connection failed.
// For now it connects nothing: shown modally, it ends with Cancel.
class TConnectForm : public QDialog
{
    Q_OBJECT

public:
    TConnectForm(QWidget* owner, int operation);
    ~TConnectForm() override;

    int Operation = 0;
};

// The connect window while it exists; null otherwise.
TConnectForm*& ConnectForm();

// The background window that reads the ECU's calibration after a connect (mode 0) or into the
// verify copy (mode 1). While one exists the image is being read.
class TBkgndForm : public QWidget
{
    Q_OBJECT

public:
    TBkgndForm(int mode, QWidget* owner);
    ~TBkgndForm() override;

    int Mode = 0;
};

// The background window while it exists; null otherwise.
TBkgndForm*& BkgndForm();

// The key-event window and the on-screen trim box while they are open; null otherwise.
QWidget*& KeyEventForm();
QWidget*& TrimBoxForm();

// The open compare windows: within one firmware version and across versions.
std::vector<QWidget*>& DifferenceForms();
std::vector<QWidget*>& CompareXVerForms();

// Whether the current image may be written to a file now; why says what stops it. An image that
// a background load is still reading, or gave up on, is not written.
bool CurrentImageSavable(std::string& why);

} // namespace qyr::shell
