#pragma once

// The calibration compare window, TDifferenceForm: where the current calibration differs from
// a calibration file of the same ECU type and version (File > Compare) or from the work map as
// it was before the ECU's calibration was read back (Verify). It lists the differing entries,
// shows the differing values of the selected one in a grid, and copies chosen rows into the
// current calibration through the write services.
#include "calprog/compare/Differences.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Views.h"
#include "common/components/DrawGrid.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace qyr::editors {
class EditorHost;
}

namespace qyr::compare {

class TCompareXVerForm;

// The grid of differences: a header row, then one row per difference, selected by whole rows.
class DiffGrid : public components::TDrawGrid
{
public:
    explicit DiffGrid(QWidget* parent);
    // Header and rows as the window's state gives them.
    void Show(const EntryGrid& grid);
    QString CellText(int col, int row) const;
    // The width the columns of an entry need, each an equal share, to show every text whole,
    // grid lines and room for a scroll bar included.
    int NeededWidth(const EntryGrid& grid) const;
    // Runs resized whenever the window's layout gives the grid's visible area a new size, so
    // the columns can share the new width.
    void OnViewportResize(std::function<void()> resized);

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::vector<QString>> cells;
    std::function<void()> resized;
};

// The right-hand side of a compare window: the info panel with its label above the grid, made
// in parent and laid out in layout (not yet placed).
struct EntryView
{
    QWidget* infoPanel;
    QLabel* infoLabel;
    DiffGrid* grid;
    QVBoxLayout* layout;
};
EntryView MakeEntryView(QWidget* parent);

// Shows an entry in a compare window: its info text in the panel above the grid, the panel
// shown only when the entry has one, and its rows in the grid.
void ShowEntry(const EntryGrid& entry, QWidget& infoPanel, QLabel& infoLabel, DiffGrid& grid);

// A compare window opened at the size that shows its list and the columns of its widest entry
// (gridWidth, NeededWidth) whole: at least the given size, at most what its work area (or the
// screen) offers.
void OpenAtContentSize(QWidget& window, const DiffGrid& grid, int gridWidth, QSize least);

class TDifferenceForm : public QWidget
{
    Q_OBJECT

public:
    // current: the calibration compared and copied into; host: the main window, whose
    // CalibrationChanged closes each copy.
    // Verify: the work map as it was, an image of the current definition, which the window
    // takes over. Labels "ECU" (current) and "Workmap" (compare).
    TDifferenceForm(std::unique_ptr<Image> image, model::CalibrationRef current,
                    editors::EditorHost* host, QWidget* owner);
    // File > Compare: loads the file into a definition and image of the window's own. A file
    // of another ECU type or version goes to a cross-version window (HandedTo()). A file that
    // cannot be loaded throws std::runtime_error (the load has said why). currentFileName: the
    // current calibration's file, whose base name heads the current side.
    TDifferenceForm(const std::string& fileName, const std::string& currentFileName,
                    model::CalibrationRef current, editors::EditorHost* host, QWidget* owner);
    ~TDifferenceForm() override;

    // Whether the window stays open after its construction: false when nothing differed or the
    // file went to the cross-version window; the window has then closed itself.
    bool IsShowing() const { return showing_; }
    // The cross-version window the file went to, or null.
    TCompareXVerForm* HandedTo() const { return handedTo_; }

    const std::vector<int32_t>& EntryCodes() const { return entryCodes_; }
    const std::string& CompareLabel() const { return compareLabel_; }
    const std::string& CurrentLabel() const { return currentLabel_; }
    bool FromFile() const { return fromFile_; }
    const Image* CompareImage() const { return compareImage_.get(); }
    // What the grid shows now.
    const EntryGrid& Shown() const { return shown_; }

    // The handlers by their published names, for the controls and for tests.
    void ComboBoxClick();
    void Copycomparevalues1Click();
    void RemoveCurrentEntry();
    void PanelResize();
    // Whether the grid's popup may open now: never in Verify, not for the Checksums entry.
    bool StringGridContextPopup() const;
    // The current calibration changed under the window (Edit > Undo of a copy): the entries and
    // the rows are compared again, the selected entry kept where it still differs, so a copy
    // undone comes back to the list.
    void CurrentChanged();

    QListWidget* ComboBox = nullptr;
    QPushButton* CopyButton = nullptr;
    QWidget* InfoPanel = nullptr;
    QLabel* InfoLabel = nullptr;
    DiffGrid* StringGrid = nullptr;
    QMenu* PopupMenu = nullptr;

    QSize sizeHint() const override { return {427, 311}; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    // Compares with base values and shows the first entry; false when nothing differs (the
    // window has said so and closed).
    bool Compare();
    // The entries of what differs now in the list; the entry of code selected where listed.
    void ListEntries(const std::vector<DiffEntry>& entries, int32_t selected);
    CompareSides Sides() const;
    int32_t SelectedCode() const;

    std::vector<int32_t> entryCodes_;
    std::string compareLabel_;
    std::string currentLabel_;
    model::CalibrationRef current_;
    editors::EditorHost* host_ = nullptr;
    Definition* currentDef_ = nullptr;
    // Null in Verify, which compares within the current definition.
    std::unique_ptr<Definition> ownDef_;
    std::unique_ptr<Image> compareImage_;
    bool fromFile_ = false;
    bool showing_ = false;
    TCompareXVerForm* handedTo_ = nullptr;
    EntryGrid shown_;
    model::ViewRegistration<QWidget> listed_;
};

// Every open compare window compares again: the current calibration changed under them (an
// undo or redo of the Edit menu).
void RefreshDifferenceForms();

} // namespace qyr::compare
