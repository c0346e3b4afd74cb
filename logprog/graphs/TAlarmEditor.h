#pragma once

// The alarm editor: the alarms of one alarm file as a grid of eight columns (name, first
// condition, join, second condition) with one editor hosted over the current cell, the
// channel names offered from the program's current logger setup. The edits go straight into
// the alarm session (AlarmFile.h); Save writes it under a chosen name.
#include "logprog/graphs/AlarmFile.h"

#include "logprog/model/LogSettings.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QKeyEvent;
class QPainter;
class QRect;
class QLineEdit;
class QPushButton;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::graphs {

class TAlarmEditor : public QDialog
{
    Q_OBJECT

public:
    // settings: the current logger setup (read), the current alarm file and the alarm folder
    // (updated by opening and saving).
    explicit TAlarmEditor(logmodel::LogSettings& settings, QWidget* parent = nullptr);
    ~TAlarmEditor() override;

    // Prepare the editor; false with the reason in LastError() (the caller shows it).
    bool NewAlarmFile();
    bool OpenAlarmFile(const std::string& fileName);
    const std::string& LastError() const { return error_; }

    components::TControlGrid* AlarmGrid = nullptr;
    QLineEdit* Edit = nullptr;
    QComboBox* Combo = nullptr;
    components::TVEdit* VEdit = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* OKBtn = nullptr;

    std::string CellText(int row, int column) const;
    bool Unchanged() const { return unchanged_; }
    logmodel::SessionHandle AlarmSession() const { return alarm_; }

    // The published handlers.
    void AlarmGridNewSelection();
    void AlarmGridFocusControl(QKeyEvent* key);
    void AlarmGridDblClick();
    void EditExit();
    void ComboExit();
    void VEditExit();
    void AddBtnClick();
    void DelBtnClick();
    // True when the file was saved; a cancel or a failure changes nothing.
    bool SaveAlarmFile();
    void OKBtnClick();
    // The close rules; false keeps the editor open.
    bool FormCloseQuery();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class SaveResult
    {
        Saved,
        Cancelled,
        Failed,
    };
    SaveResult Save();
    bool OpenSetup();
    void CloseSessions();
    void FillRows();
    // Each column as wide as what it shows and what its editor offers; the grid around them.
    void FitColumns();
    void Changed();
    void DrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    QWidget* ColumnEditor(int column) const;

    logmodel::LogSettings& settings_;
    logmodel::SessionHandle alarm_ = -1;
    logmodel::SessionHandle setup_ = -1;
    std::string error_;
    // The current setup's channel names, sorted as the list shows them.
    std::vector<std::string> channels_;
    bool unchanged_ = false;
    bool editDirty_ = false;
    bool vEditDirty_ = false;
    bool closing_ = false;
    // The cell the hosted editor was placed over: its edit is committed there.
    int editRow_ = 1;
    int editCol_ = 0;
};

} // namespace qyr::graphs
