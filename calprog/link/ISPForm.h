#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::link {

// In-system programming of the ECU: a firmware file, or a calibration image that the ECU takes
// only as one block. Ready tells whether it could start; only then is it shown modally to run.
// The programming itself is not here yet, so it is never ready.
class TISPForm : public QDialog
{
    Q_OBJECT

public:
    // Firmware mode.
    TISPForm(QWidget* owner, bool& ready, std::string firmwareFile);
    // Calibration mode.
    TISPForm(QWidget* owner, bool& ready, std::vector<uint8_t> image);

    bool CalibrationMode() const { return calibrationMode_; }
    const std::vector<uint8_t>& Image() const { return image_; }
    const std::string& FirmwareFile() const { return firmwareFile_; }

private:
    bool calibrationMode_;
    std::string firmwareFile_;
    std::vector<uint8_t> image_;
};

// The firmware upgrade wizard, shown modally. Its steps are not here yet: it says so.
class TISP2Form : public QDialog
{
    Q_OBJECT

public:
    explicit TISP2Form(QWidget* owner);
};

} // namespace qyr::link
