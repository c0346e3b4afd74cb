#pragma once

#include "calprog/files/CalConvertBatch.h"
#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace qyr::shell {

class General;

using files::ConvertHost;
using files::OverwriteAnswer;

// The "Calibration Import Wizard": converts every old ".zdf" calibration of a folder (with its
// sub-folders when asked) into ".cal" files named after their ECU type and version, and moves
// each old file into a backup folder or leaves it. The work is ConvertBatch's; the window holds
// the choices, asks the existing-file questions and lists what failed.
//
// Made, it marks the conversion offered ("ConvertedCals") when the program's key exists, and
// refuses to open (throws) while the program has never stored its defaults, which is how the
// first start skips it. At start it shows its help box first.
class TCalConvertForm : public QDialog, private ConvertHost
{
    Q_OBJECT

public:
    // It converts into the calibration given (the current one) and keeps its folders in the
    // program's folder settings (none: the settings store's own).
    TCalConvertForm(QWidget* owner, bool atStart, model::CalibrationRef calibration,
                    General* folders);

    // The three folder texts, each ending with "/". The .cal and backup texts make their folder
    // when it is missing.
    std::string ConvertFolderText() const;
    std::string CalFolderText();
    std::string BackupFolderText();
    // The old files below a folder, by the state of RecurseBox.
    void FindOldCalibrations(std::vector<std::string>& list, const std::string& folder) const;
    // The flag word of one file by the checked radios.
    uint16_t ConversionFlags(const std::string& path, const std::vector<std::string>& recentList,
                             bool lastFound) const;

    // Published handlers.
    void ConvertBrowseButtonClick();
    void CalRadioClick(QAbstractButton* sender);
    void CalBrowseButtonClick();
    void BackupRadioClick(QAbstractButton* sender);
    void BackupBrowseButtonClick();
    void ConvertButtonClick();
    void HelpButtonClick();
    void CloseButtonClick();

    QGroupBox* ConvertPanel = nullptr;
    QLabel* ConvertLabel = nullptr;
    QPushButton* ConvertBrowseButton = nullptr;
    QCheckBox* RecurseBox = nullptr;
    QGroupBox* CalPanel = nullptr;
    QRadioButton* CalCurrentRadio = nullptr;
    QRadioButton* CalCalRadio = nullptr;
    QRadioButton* CalUserRadio = nullptr;
    QLabel* CalLabel = nullptr;
    QPushButton* CalBrowseButton = nullptr;
    QGroupBox* BackupPanel = nullptr;
    QRadioButton* BackupCurrentRadio = nullptr;
    QRadioButton* BackupOldRadio = nullptr;
    QRadioButton* BackupUserRadio = nullptr;
    QLabel* BackupLabel = nullptr;
    QPushButton* BackupBrowseButton = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* CloseButton = nullptr;
    QPushButton* HelpButton = nullptr;
    QPushButton* ConvertButton = nullptr;

    // The folders last chosen with the lower Browse buttons; empty until then.
    std::string UserCalFolder;
    std::string UserBackupFolder;

    // The window stays while a batch runs.
    void done(int result) override;

private:
    OverwriteAnswer AskOverwrite(bool oldFileMode, std::string& path) override;
    model::CalibrationRef calibration_;
    General* folders_;
    std::string CalibrationsFolder() override;
    void FileDone(size_t index, bool processMessages) override;
    void FormClose();
    // The flags of the checked .cal and old-file radios.
    uint16_t Choices() const;
    void SetBusy(bool busy);
    // The folder chosen starting at start, ending with "/"; nothing when cancelled.
    std::optional<std::string> ChooseFolder(const std::string& start);
    // The name the folder choice proposes; it stands for the folder it is confirmed in.
    static constexpr char SelectFolderOnly[] = "Select Folder Only";

    bool busy_ = false;
};

// "The ZDF File "<path>" already exists" (old-file mode) or "The Calibration File ...": Save
// Over, Save Over All, Rename (a new name from a save dialog), Skip or Cancel. Closed any other
// way it answers Cancel.
class TCalConvertMsgForm : public QDialog
{
    Q_OBJECT

public:
    TCalConvertMsgForm(QWidget* owner, bool oldFileMode, const std::string& path);

    // The answer, and the path (the new name after Rename).
    OverwriteAnswer GetAnswer(std::string& path) const;

    void ButtonClick(OverwriteAnswer answer);
    void RenameButtonClick();

    QLabel* MsgLabel = nullptr;
    QPushButton* SaveOverButton = nullptr;
    QPushButton* SaveOverAllButton = nullptr;
    QPushButton* RenameButton = nullptr;
    QPushButton* SkipButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    bool oldFileMode_;
    std::string path_;
    OverwriteAnswer answer_ = OverwriteAnswer::Cancel;
};

// "Conversion Errors": one line per file that failed, shown after a batch.
class TCalConvertErrorForm : public QDialog
{
    Q_OBJECT

public:
    TCalConvertErrorForm(QWidget* owner, const std::string& folderText);

    // Adds "<file name> :- <message>" and names the file's folder above the list.
    void AddError(const std::string& path, const std::string& message);
    void OKButtonClick();

    QLabel* FromLabel = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QLabel* MoveLabel = nullptr;
    QPushButton* OKButton = nullptr;
};

} // namespace qyr::shell
