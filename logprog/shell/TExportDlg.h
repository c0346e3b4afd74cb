#pragma once

// The text export and abstract dialog of a graph window's data file: the channels to take,
// the range (whole run or zoom), the values (raw or real) and the step of a text export; OK
// asks where to write and writes.
#include "logprog/model/VelmoraImport.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qyr::logshell {

class TExportDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TExportDlg(QWidget* parent = nullptr);

    logmodel::SessionHandle Session = logmodel::DefaultSession;
    int32_t FastestPeriod = 1;
    int32_t ZoomStart = 0;
    int32_t ZoomEnd = 0;
    bool AbstractMode = false;

    QListWidget* SrcList = nullptr;
    QListWidget* DstList = nullptr;
    QLabel* DstLabel = nullptr;
    QPushButton* IncludeBtn = nullptr;
    QPushButton* IncAllBtn = nullptr;
    QPushButton* ExcludeBtn = nullptr;
    QPushButton* ExAllBtn = nullptr;
    QGroupBox* DumpRange = nullptr;
    QRadioButton* EntireRun = nullptr;
    QRadioButton* ZoomArea = nullptr;
    QGroupBox* DumpAs = nullptr;
    QRadioButton* RawValues = nullptr;
    QRadioButton* RealValues = nullptr;
    QLabel* RRLabel = nullptr;
    QComboBox* RestrictRate = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Every channel of the session's run-data model, sorted, with its channel index.
    void FillSourceList();
    void SetAbstractMode();
    void SetButtons();

    // ">" / "<": the focused entry to the other list; ">>" / "<<": all.
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExAllBtnClick();
    // Asks for the file and writes it; the dialog then closes.
    void OKBtnClick();

    // The step of a text export: the fastest period, or the chosen rate's.
    int32_t ExportStep() const;

    // Adds the named channels that DstList lacks (taking them from SrcList).
    void ShowReferencedChannels(const std::vector<std::string>& channels);

private:
    void Move(QListWidget& from, QListWidget& to, bool all);
    void TextExport();
    void Abstract();
    std::string DataFileName() const;
};

// The caption's file part and the default names: the data file's name without folder.
std::string ExportTitle(const std::string& dataFile);

} // namespace qyr::logshell
