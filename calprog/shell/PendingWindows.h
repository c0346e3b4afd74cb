#pragma once

// The windows and checks of the connection and compare work that the file commands
// already call. Each is the least that lets the commands run; the work that builds the real
// window replaces its entry here.
#include <QWidget>

#include <string>
#include <vector>

namespace qyr::shell {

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

// The open compare windows: within one firmware version and across versions.
std::vector<QWidget*>& DifferenceForms();
std::vector<QWidget*>& CompareXVerForms();

// Whether the current image may be written to a file now; why says what stops it. An image that
// a background load is still reading, or gave up on, is not written.
bool CurrentImageSavable(std::string& why);

} // namespace qyr::shell
