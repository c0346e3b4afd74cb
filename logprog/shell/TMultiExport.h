#pragma once

// File > Export As Data: the data files to export, the channels chosen from the first of them
// (kept as names, so a channel missing from another file is only skipped there), export
// templates to save and recall a choice, and the export itself (logmodel::ExportDataFiles).
// Modal result OK means at least one pair of files was written.
#include "logprog/model/ExportWriter.h"
#include "logprog/model/LogSettings.h"
#include "platform/ui/ChildSignals.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qyr::logshell {

inline constexpr int ExportTemplateSlots = 4;
using ExportTemplateFiles = std::array<std::string, ExportTemplateSlots>;

// The settings section of quick template slot n (1 to 4).
std::string ExportTemplateSection(int n);
// The stored slots whose files exist; the others empty.
ExportTemplateFiles StoredExportTemplates();

class TMultiExport : public QDialog
{
    Q_OBJECT

public:
    // settings: the folders the dialogs start in and remember (data, export, templates).
    explicit TMultiExport(logmodel::LogSettings& settings, QWidget* parent = nullptr);
    ~TMultiExport() override { ui::DisconnectChildrenFrom(*this); }

    // The files to export, the range choice shown only when showRange, and the zoom range;
    // lists the first file's channels. False when the first file cannot be opened.
    bool Prepare(const std::vector<std::string>& files, bool showRange, int32_t endMs,
                 int32_t startMs);

    QListWidget* SrcList = nullptr;
    QListWidget* DstList = nullptr;
    QPushButton* IncludeBtn = nullptr;
    QPushButton* IncAllBtn = nullptr;
    QPushButton* ExcludeBtn = nullptr;
    QPushButton* ExAllBtn = nullptr;
    QListWidget* ListFiles = nullptr;
    QPushButton* AddFiles = nullptr;
    std::array<QPushButton*, ExportTemplateSlots> ExpTemp{};
    QPushButton* ConfigTemp = nullptr;
    QPushButton* SaveTemp = nullptr;
    QPushButton* RunTemp = nullptr;
    QGroupBox* DumpRange = nullptr;
    QRadioButton* EntireRun = nullptr;
    QRadioButton* ZoomArea = nullptr;
    QPushButton* ExportBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Slots 1 to 4 at index 0 to 3; empty when unset.
    ExportTemplateFiles TemplateFiles;

    void IncludeBtnClick();
    void IncAllBtnClick();
    void ExcludeBtnClick();
    void ExAllBtnClick();
    void AddFilesClick();
    void ExportBtnClick();
    void CancelBtnClick();
    void SaveTempClick();
    void RunTempClick();
    // Quick button n (1 to 4): adds its template's channels to those chosen.
    void ExpTempClick(int n);
    void ConfigTempClick();

    // Adds a template's names to the export list; false (said in an error box) when the
    // file is missing or no export template, the lists then unchanged.
    bool LoadTemplate(const std::string& fileName);
    void SetButtons();
    void SetTemplateButtons();
    // Index of the first selected entry; -1 when none.
    static int GetFirstSelection(const QListWidget& list);

    std::vector<std::string> SourceNames() const;
    std::vector<std::string> ExportNames() const;
    const std::vector<std::string>& Files() const { return files_; }
    // What the last export did.
    const logmodel::ExportReport& LastReport() const { return report_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Move(QListWidget& from, QListWidget& to);
    void MoveAll(QListWidget& from, QListWidget& to);
    void ListFileNames();

    logmodel::LogSettings& settings_;
    std::vector<std::string> files_;
    int32_t zoomStart_ = 0;
    int32_t zoomEnd_ = 0;
    logmodel::ExportReport report_;
};

// The four quick template slots with a row each: edit and "Browse".
class TETConf : public QDialog
{
    Q_OBJECT

public:
    TETConf(const ExportTemplateFiles& files, const std::string& templatesDir,
            QWidget* parent = nullptr);

    std::array<QLineEdit*, ExportTemplateSlots> ET{};
    std::array<QPushButton*, ExportTemplateSlots> Browse{};
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    ExportTemplateFiles TemplateFiles;

    void FormShow();
    // Browse button n (1 to 4).
    void Browse1Click(int n);
    // Leaving edit n (1 to 4) keeps its text in slot n.
    void ET1Exit(int n);

private:
    std::string templatesDir_;
};

} // namespace qyr::logshell
