#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace qyr::link {

// The connection operations the connect window runs.
namespace ConnectOperation {
inline constexpr int Connect = 1;       // connect, identify the ECU, match its calibration
inline constexpr int SendCalibration = 6; // connect and send the current (or a given) calibration
} // namespace ConnectOperation

// "Connect": runs one connection operation while shown modally; OK when it succeeded, Cancel
// when it failed or the user stopped it. The operations themselves are not here yet: the window
// says so and ends with Cancel, which leaves the program offline.
class TConnectForm : public QDialog
{
    Q_OBJECT

public:
    TConnectForm(QWidget* owner, int operation, std::string calibrationFile = {});
    ~TConnectForm() override;

    int Operation() const { return operation_; }
    const std::string& CalibrationFile() const { return calibrationFile_; }

    // After OK of a send: the calibration has to go through in-system programming, with the
    // image bytes prepared for it.
    bool BlockTransfer = false;
    std::vector<uint8_t> TransferImage;

    QLabel* StatusLabel = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    int operation_;
    std::string calibrationFile_;
};

// The connect window while one is open; null otherwise.
TConnectForm*& ConnectForm();

} // namespace qyr::link
