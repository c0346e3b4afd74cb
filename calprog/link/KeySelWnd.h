#pragma once

// "Key Mode Setup": the key-mode selections of the current ECU type and version, one row
// each (key, shift state, item, change), edited on a grid that hosts one editor over its
// current cell. Nothing is stored until "Ok"; rows without an item are dropped then.
#include "calprog/link/KeyMode.h"

#include "calprog/model/CalibrationRef.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QPainter;
class QPushButton;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::link {

class MainWindowServices;

class TKeySelForm : public QDialog
{
    Q_OBJECT

public:
    // main: the main window's services, whose identity names the settings key; null for none.
    TKeySelForm(QWidget* owner, model::CalibrationRef calibration, MainWindowServices* main);
    ~TKeySelForm() override;

    const std::vector<KeySelection>& Rows() const { return rows; }
    // The text of a grid cell as it is drawn.
    std::string CellText(int col, int row) const;

    // The published handlers, public for the tests that drive the window as a user would.
    void FormShow();
    void KeyGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void KeyGridNewSelection();
    void KeyGridFocusControl(QKeyEvent* key);
    void KeyBoxChange();
    void StateBoxChange();
    void ModifyBoxChange();
    void ChangeEditChange();
    void InsertButtonClick();
    void DeleteButtonClick();
    void OkButtonClick();
    // Makes a cell current as a click would.
    void SelectCell(int col, int row);

    QGroupBox* SelectionsGroup = nullptr;
    QHeaderView* Header = nullptr;
    components::TControlGrid* KeyGrid = nullptr;
    QLabel* NoneLabel = nullptr;
    QComboBox* KeyBox = nullptr;
    QComboBox* StateBox = nullptr;
    QComboBox* ModifyBox = nullptr;
    components::TVEdit* ChangeEdit = nullptr;
    QPushButton* InsertButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OkButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    model::CalibrationRef calibration_;
    MainWindowServices* main_;
    void FillKeyBox();
    void FillModifyBox();
    // Grid and header, or "No key selections made", as the rows have it.
    void ShowRows();
    QWidget* ColumnEditor(int col) const;
    KeySelection* CurrentRow();

    std::vector<KeySelection> rows;
    std::string settingsKey;
    bool filled = false;
};

} // namespace qyr::link
