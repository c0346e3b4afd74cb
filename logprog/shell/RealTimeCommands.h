#pragma once

// Real-time and Playback: the real-time window's commands (connect, disconnect, logging,
// options, pause, layout), playback on and off with its layout. Both menus are hidden in the
// program; their actions work when triggered.
#include "logprog/shell/RealTimeSeam.h"
#include "logprog/shell/Vorn99Commands.h"

#include <QPointer>

#include <memory>

namespace qyr::logshell {

class RealTimeCommands : public Vorn99Commands, public RealTimeHost
{
public:
    explicit RealTimeCommands(Vorn99Frame& frame);
    ~RealTimeCommands() override;
    void Register(HandlerMap& handlers) override;

    void Connect();
    void Disconnect();
    void StartLogging();
    void StopAndSaveLog();
    void Options();
    void Pause();
    void Layout();

    void PlaybackOnOff(QAction& action);
    void PlaybackLayout();

    bool RealTimeOn() const { return realTimeOn_; }
    bool PlaybackOn() const { return playbackOn_; }
    int PlaybackGlyph() const { return playbackGlyph_; }
    RealTimeWindowLink* RealTimeWindow() const;

    // RealTimeHost
    QAction* Action(graphs::MainActionId id) override { return frame_.Actions().Find(id); }
    int RealTimePort() const override;
    int RealTimeBaud() const override;
    std::string CurrentSetupFile() const override;
    int ValuesPanelWidth() const override;
    void BringToFront() override;
    void RealTimeWindowGone() override;

private:
    void SetDisconnectedActions();

    bool realTimeOn_ = false;
    bool playbackOn_ = false;
    int playbackGlyph_ = -1;
    bool shuttingDown_ = false;
    RealTimeWindowLink* rtForm_ = nullptr;
    QPointer<QWidget> rtWidget_;
    std::unique_ptr<automation::AutomationServer> playbackServer_;
};

} // namespace qyr::logshell
