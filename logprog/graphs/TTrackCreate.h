#pragma once

// The track creation window: the track's type, limits and sensor, its tuning (rotation, offset,
// multiplier), the segments grid with "Auto Cal", a preview redrawn after every change, and
// saving the track file. Its decisions are TrackCreate's; the wizard asks the first choices.
#include "logprog/graphs/TrackCreate.h"
#include "logprog/graphs/TrackWizard.h"

#include "logprog/model/DataFileLookup.h"
#include "platform/ui/ChildSignals.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace qyr::components {
class TControlGrid;
class TVEdit;
} // namespace qyr::components

namespace qyr::graphs {

// The preview of track as result says its computation went: a valid track fitted to the image
// by its proportions (scaled by the extremes the computation found), else the error texts.
void DrawTrackPreview(QImage& image, const TTrackDef& track, const TrackBuildResult& result);

class TTrackCreate : public QDialog
{
    Q_OBJECT

public:
    // The data file of the active graph and its zoom range (ms).
    TTrackCreate(logmodel::DataFileLookup& files, int32_t session, int32_t zoomStart,
                 int32_t zoomEnd, QWidget* parent = nullptr);
    ~TTrackCreate() override { ui::DisconnectChildrenFrom(*this); }

    // Where the save dialog starts.
    void SetTracksDir(const std::string& folder) { tracksDir_ = folder; }
    // Called with the track after each successful save (the main window's current track).
    void SetOnSaved(std::function<void(const TTrackDef&)> saved) { onSaved_ = std::move(saved); }

    void InitFromData();
    // The wizard; false when it was not finished with OK.
    bool RunWizard();
    // Takes the wizard's choices as RunWizard does (tests choose without the window).
    void TakeWizardChoices(const TrackWizardChoices& choices);

    // The window's definition; after closing, its name is the typed one.
    const TTrackDef& Track() const { return model_.track; }
    const TrackCreateModel& Model() const { return model_; }
    const QImage& PreviewImage() const { return preview_; }
    const std::string& SavedFile() const { return savedFile_; }

    // Handlers.
    void FormShow();
    void TrackTypeClick();
    void GetTLFromClick();
    void LNumSelChange();
    void LSTEditChange();
    void LSEEditChange();
    void SensorTypeClick();
    void YawORgSelChange();
    void SpeedSelChange();
    void InvertClick();
    void RotateChange();
    void yOffChange();
    void ymultChange();
    void SaveClick();
    // Writes the track file to path; false (with the system's text shown) when it cannot.
    bool SaveTo(const std::string& path);
    void InsertClick();
    void DeleteClick();
    void AutoCalClick();
    void SegmentsGridNewSelection();
    void SegNameExit();
    void SegStartExit();
    // The segments grid as it stands: header row, then "r|name|start" per row.
    QStringList GridTexts() const;

    QTabWidget* PageControl = nullptr;
    QButtonGroup* TrackType = nullptr;
    QButtonGroup* GetTLFrom = nullptr;
    components::TVEdit* LSTEdit = nullptr;
    components::TVEdit* LSEEdit = nullptr;
    QSpinBox* LSBSel = nullptr;
    QSpinBox* LNumSel = nullptr;
    QSpinBox* SkipBeacSel = nullptr;
    QLabel* CircLength = nullptr;
    components::TControlGrid* SegmentsGrid = nullptr;
    QPushButton* InsertBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* AutoCalBtn = nullptr;
    QLineEdit* SegName = nullptr;
    QLineEdit* SegStart = nullptr;
    QButtonGroup* SensorType = nullptr;
    QLabel* YawORg = nullptr;
    QComboBox* YawORgSel = nullptr;
    QLabel* SpeedLabel = nullptr;
    QComboBox* SpeedSel = nullptr;
    QCheckBox* InvertBox = nullptr;
    QLineEdit* CircuitName = nullptr;
    QSpinBox* Rotate = nullptr;
    QSpinBox* yOff = nullptr;
    QLabel* ymultLabel = nullptr;
    QSpinBox* ymult = nullptr;
    QLabel* Preview = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A live spin box left holding a text that is no value of its range (a key it would have
    // dropped unseen, "1500" where 1000 is the most): the value in force is put back and a box
    // names what was typed and what the spin takes. False when the spin holds a value.
    bool RefuseSpinText(QSpinBox* spin);
    QWidget* MakeCircuitPage();
    QWidget* MakeSegmentsPage();
    QWidget* MakeSensorPage();
    QGroupBox* MakeTuning();
    logmodel::TDA* Data() const;
    // Recomputes, then redraws the preview.
    void Recompute();
    void DrawPreview();
    void ShowLimits();
    void EnableLimitControls();
    void ShowSensor();
    void RefreshGrid();
    void HideEditors();
    void SegmentsGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void SegmentsGridFocusControl(QKeyEvent* key);
    void TakeName();

    logmodel::DataFileLookup& files_;
    int32_t session_;
    TrackCreateModel model_;
    bool limitsReady_ = false;
    QImage preview_;
    std::string tracksDir_;
    std::string savedFile_;
    std::function<void(const TTrackDef&)> onSaved_;
    int editRow_ = -1;
};

} // namespace qyr::graphs
