#pragma once

// The track creation wizard: five pages asking the track type, the sensor channels and where
// the track's limits come from, each choice stored as it is made. The creation window takes
// the choices when the wizard ends with OK.
#include "logprog/graphs/TrackWizard.h"
#include "platform/ui/ChildSignals.h"

#include <QDialog>

#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

namespace qyr::components {
class TVEdit;
}

namespace qyr::graphs {

class TTrackWizard : public QDialog
{
    Q_OBJECT

public:
    // tda: the run the track is made from (its laps are looked up on showing), null for none;
    // channels: every channel name in channel order; runTime in ms.
    TTrackWizard(logmodel::TDA* tda, std::vector<std::string> channels, int32_t runTime,
                 int32_t zoomStart, int32_t zoomEnd, QWidget* parent = nullptr);
    ~TTrackWizard() override { ui::DisconnectChildrenFrom(*this); }

    const TrackWizardChoices& Choices() const { return model_.choices; }
    int32_t Page() const { return model_.Page(); }

    void NextBtnClick();
    void PrevBtnClick();

    QPushButton* NextBtn = nullptr;
    QPushButton* PrevBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QWidget* WizPan = nullptr;
    QLabel* WizLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the lap typed is no lap of the run: then the spin shows the lap held again and a
    // box says why.
    bool RefuseLapText(QSpinBox& spin);
    // The page's caption and text, its controls made anew on WizPan.
    void ShowPage();
    void MakeTypePage();
    void MakeSensorPage();
    void MakeLimitsPage();
    void ShowSensorChoice();
    void ShowLimitChoice();
    QComboBox* ChannelList(const char* name, int x, int y, int32_t selected);

    TrackWizardModel model_;
    logmodel::TDA* tda_;
    std::vector<std::string> channels_;
    int32_t runTime_;
};

} // namespace qyr::graphs
