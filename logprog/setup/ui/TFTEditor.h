#pragma once

// "Function Table Editor": the points of one function table of the setup being edited, in a
// two-column grid with one numeric editor over the current cell. Every commit goes straight into
// the setup editor's session; closing commits the cell being edited and sorts the points by
// input. The decisions live in FunctionTablePoints; this form places, loads and draws.
#include "logprog/setup/FunctionTablePoints.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::logsetup {

class TFTEditor : public QDialog
{
    Q_OBJECT
public:
    // tableIndex: the function table among the logger item's tables.
    TFTEditor(SetupModel& model, int tableIndex, QWidget* parent = nullptr);

    const int TableIndex;
    FunctionTablePoints& Points() { return points_; }

    // Published handlers.
    void FormShow();
    void FTGridNewSelection();
    void FTGridFocusControl(QKeyEvent* key);
    // Commits the edit's value into the current row's point.
    void VEditExit();
    void InsertClick();
    void DeleteClick();
    void SortPoints();

    components::TControlGrid* FTGrid = nullptr;
    components::TVEdit* VEdit = nullptr;
    QLabel* NoFTLab = nullptr;
    QPushButton* Insert = nullptr;
    QPushButton* Delete = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Escape asks for a close once; the request runs when the key's handling is over.
    void RequestClose();
    void Commit();
    void ShowPoints(bool visible);

    SetupModel& model_;
    FunctionTablePoints points_;
    bool closeRequested_ = false;
    bool committing_ = false; // a box shown by the commit takes the focus away again
    bool closed_ = false;
    bool shown_ = false;
};

} // namespace qyr::logsetup
