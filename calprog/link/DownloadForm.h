#pragma once

#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;

namespace qyr::link {

class MainWindowServices;

// The download of the ECU's internal log: creating it connects, runs the download into
// "QyrRawLog.bin" in the program folder with the source values of the user scalars, and closes
// the link again; it is then shown with the outcome. The main window hands a finished download
// to the conversion into a log file (which lives above the link, in logging).
class TDownloadForm : public QDialog
{
    Q_OBJECT

public:
    // main: the main window's services, handed on to the link windows; null for none.
    // library: the link library file, as for the status window.
    TDownloadForm(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main,
                  std::string library = {});

    // Whether the raw log was written, where, and the source values read with it.
    bool Downloaded() const { return downloaded_; }
    const std::string& RawLogFile() const { return rawLogFile_; }
    const std::vector<int32_t>& SourceValues() const { return sourceValues_; }
    // False when the link could not be opened (that was said already): nothing to show.
    bool HasOutcome() const { return hasOutcome_; }

    QLabel* MessageLabel = nullptr;

private:
    model::CalibrationRef calibration_;
    bool downloaded_ = false;
    bool hasOutcome_ = false;
    std::string rawLogFile_;
    std::vector<int32_t> sourceValues_;
};

} // namespace qyr::link
