#pragma once

// The cross-version compare window, TCompareXVerForm: the current calibration against a
// calibration of another ECU type or version, its items paired by name. It lists the pairs that
// differ, shows an entry's differing values, copies chosen values through engineering units, and
// lists the items only one side has. The compare window hands it the file's definition and
// image, which it owns from then on.
#include "calprog/compare/CrossVersion.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;

namespace qyr::compare {

class DiffGrid;

class TCompareXVerForm : public QWidget
{
    Q_OBJECT

public:
    // fileName: the compared file; currentFileName: the current calibration's file. The window
    // enters CompareXVerForms(), pairs and compares; when nothing differs it says "No
    // Differences" and closes itself (IsShowing() false).
    // current: the calibration compared and copied into; host: the main window, whose
    // CalibrationChanged closes each copied value.
    TCompareXVerForm(const std::string& fileName, const std::string& currentFileName,
                     std::unique_ptr<Definition> definition, std::unique_ptr<Image> image,
                     model::CalibrationRef current, editors::EditorHost* host, QWidget* owner);
    ~TCompareXVerForm() override;

    bool IsShowing() const { return showing_; }
    const std::string& ComparePath() const { return comparePath_; }
    const std::string& CompareName() const { return compareName_; }
    const Definition* CompareDef() const { return compareDef_.get(); }
    const std::vector<int32_t>& EntryCodes() const { return entryCodes_; }
    const CrossPairing& Pairing() const { return pairing_; }
    const EntryGrid& Shown() const { return shown_; }

    // The handlers by their published names, for the controls and for tests.
    void ComboBoxClick();
    void Copycomparevalues1Click();
    void RemoveCurrentEntry();
    void Panel4Resize();

    QTabWidget* PageControl = nullptr;
    QWidget* DifferenceSheet = nullptr;
    QWidget* AddedSheet = nullptr;
    QWidget* RemovedSheet = nullptr;
    QListWidget* ComboBox = nullptr;
    QPushButton* CopyButton = nullptr;
    QWidget* InfoPanel = nullptr;
    QLabel* InfoLabel = nullptr;
    DiffGrid* StringGrid = nullptr;
    QMenu* PopupMenu = nullptr;
    QListWidget* AddedOptionsBox = nullptr;
    QListWidget* AddedOtherBox = nullptr;
    QListWidget* RemovedOptionsBox = nullptr;
    QListWidget* RemovedOtherBox = nullptr;

    QSize sizeHint() const override { return {500, 385}; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build(const std::string& currentName);
    CompareSides Sides() const;
    int32_t SelectedCode() const;

    std::string comparePath_;
    std::string compareName_;
    model::CalibrationRef current_;
    editors::EditorHost* host_ = nullptr;
    Definition* currentDef_ = nullptr;
    // Declared after its definition, the image goes first: it cannot outlive it.
    std::unique_ptr<Definition> compareDef_;
    std::unique_ptr<Image> compareImage_;
    CrossPairing pairing_;
    std::vector<int32_t> entryCodes_;
    EntryGrid shown_;
    bool showing_ = false;
    model::ViewRegistration<QWidget> listed_;
};

} // namespace qyr::compare
