// The main window's changed state, its status bar and the wait for the ECU's command queue.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/EditMenuCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/StatusBar.h"

#include "calprog/model/IniMap.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <thread>

namespace qyr::shell {

namespace {

constexpr int CalChangeInterval = 500;
constexpr int OffLineBlinkInterval = 400;

} // namespace

void TMainForm::BuildStatusBar()
{
    statusBar_ = new TStatusBar(this);
    statusBar_->state = [this] { return StatusState(); };
    statusBar_->onDoubleClick = [this] { RunGuarded([this] { StatusBarDblClick(); }); };
    setStatusBar(statusBar_);
    ui::AddDumpLines(statusBar_, [this] {
        QStringList lines;
        for (const std::string& line : StatusPanelLines(StatusState()))
            lines << ui::ToQString(line);
        return lines;
    });
}

StatusBarState TMainForm::StatusState() const
{
    StatusBarState state;
    state.changedBlink = state_.ChangedBlink;
    state.transferProgress = state_.TransferProgress;
    state.verifying = state_.VerifyImage != nullptr;
    state.offlineBlink = state_.OfflineBlink;
    state.keyModeShown = state_.KeyModeShown;
    state.autoMappingCount = state_.AutoMappingCount;
    state.pcLogging = state_.PcLogging && !pcLogEnded_;
    state.passwordState = state_.PasswordState;
    return state;
}

void TMainForm::StatusBarDrawPanel(int panel)
{
    statusBar_->DrawPanel(panel);
}

bool TMainForm::CalibrationChanged()
{
    // While the ECU is off line nothing it was sent gets answered: no wait then.
    if (qyr::model::CommsForm() && !ecuOffline_) {
        qyr::model::IniMap<qyr::model::Stdcom>* before = state_.Current.Image();
        QPointer<TMainForm> self(this);
        WaitForCommandQueue();
        if (!self)
            return false;
        // The calibration closed during the wait: there is nothing left to mark.
        if (before && state_.Current.Image() != before)
            return false;
    }
    qyr::model::IniMap<qyr::model::Stdcom>* image = state_.Current.Image();
    if (image) {
        qyr::model::Undo& history = image->GetUndo();
        // A change the history holds no step of cannot be undone back to the saved image.
        if (!history.HasOpenStep())
            history.ForgetClean();
        history.EndStep();
    }
    MarkCalibrationChanged();
    return image != nullptr;
}

void TMainForm::MarkCalibrationChanged()
{
    state_.Changed = true;
    // A running blink keeps its phase: the multi-timer ignores a second registration.
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Add(CalChangeInterval, MultiTimerId::CalChange, 0,
                   [this](MultiTimer&) { RunGuarded([this] { CalChangeTimerTimer(); }); });
    edit_->EditMenuClick();
}

void TMainForm::ClearCalibrationChanged()
{
    if (qyr::model::IniMap<qyr::model::Stdcom>* image = state_.Current.Image())
        image->GetUndo().MarkClean();
    state_.Changed = false;
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(MultiTimerId::CalChange);
    state_.ChangedBlink = 0;
    StatusBarDrawPanel(0);
}

void TMainForm::CalChangeTimerTimer()
{
    // Red for two ticks, quiet for one.
    changedBlinkCounter_ = (changedBlinkCounter_ + 1) % 3;
    if (changedBlinkCounter_ == 1)
        state_.ChangedBlink = 1;
    else if (changedBlinkCounter_ == 0)
        state_.ChangedBlink = 2;
    else
        return;
    StatusBarDrawPanel(0);
}

void TMainForm::StatusBarDblClick()
{
    if (state_.Changed)
        file_->SaveAsClick();
}

void TMainForm::RedrawStatusPanels()
{
    for (int panel = 0; panel <= 6; ++panel)
        StatusBarDrawPanel(panel);
}

void TMainForm::SetEcuOffline(bool offline)
{
    ecuOffline_ = offline;
    MultiTimer* timer = GlobalMultiTimer();
    if (offline) {
        if (timer)
            timer->Add(OffLineBlinkInterval, MultiTimerId::OffLineBlink, 0,
                       [this](MultiTimer&) { RunGuarded([this] { OffLineStatusTimer(); }); });
        return;
    }
    if (timer)
        timer->Remove(MultiTimerId::OffLineBlink);
    state_.OfflineBlink = 0;
    StatusBarDrawPanel(2);
}

void TMainForm::OffLineStatusTimer()
{
    const bool wasSet = offlineToggle_;
    offlineToggle_ = !offlineToggle_;
    state_.OfflineBlink = wasSet ? 2 : 1;
    StatusBarDrawPanel(2);
}

void TMainForm::SetPcLogging(bool logging)
{
    state_.PcLogging = logging ? 1 : 0;
    pcLogEnded_ = false;
    const QKeySequence f6(Qt::Key_F6);
    Item("StartLog")->setShortcut(logging ? QKeySequence() : f6);
    Item("SaveLog")->setShortcut(logging ? f6 : QKeySequence());
    StatusBarDrawPanel(5);
}

void TMainForm::SetPcLogEnded()
{
    pcLogEnded_ = true;
    StatusBarDrawPanel(5);
}

void TMainForm::SetAutoMapping(bool mapping)
{
    if (mapping)
        ++state_.AutoMappingCount;
    else if (state_.AutoMappingCount > 0)
        --state_.AutoMappingCount;
    StatusBarDrawPanel(4);
}

void TMainForm::SetPasswordState(uint8_t state)
{
    state_.PasswordState = state;
    StatusBarDrawPanel(6);
}

void TMainForm::ShowTransferProgress(double fraction)
{
    const TransferStep step = NextTransferStep(state_.TransferProgress, fraction);
    state_.TransferProgress = step.stored;
    statusBar_->DrawTransferStep(step, state_.VerifyImage != nullptr);
}

bool TMainForm::WaitForCommandQueue()
{
    QPointer<TMainForm> self(this);
    // The bar shows the wait unless a download or verify is using it.
    const bool barFree = state_.TransferProgress == 0;
    CommandQueueWatch watch;
    watch.linkOpen = [self] { return self && self->State().Online && qyr::model::CommsForm(); };
    watch.outstanding = [] {
        const qyr::model::LinkWindow* link = qyr::model::CommsForm();
        return link ? link->OutstandingCommands() : 0;
    };
    // Held from the first pump on, that is only when there is something to wait for.
    std::optional<CommandWait> held;
    watch.pump = [this, self, &held] {
        if (!held && self)
            held.emplace(*this);
        PumpWhileWaiting();
    };
    watch.idle = QueueWaitIdle ? QueueWaitIdle
                               : [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    watch.clock = QueueWaitClock;
    watch.progress = [self, barFree](double share) {
        // A fraction of 0 would end the bar: the first show starts just above it.
        if (self && barFree)
            self->ShowTransferProgress(std::max(share, 0.001));
    };
    watch.progressDone = [self, barFree] {
        if (self && barFree)
            self->ShowTransferProgress(0);
    };
    return WaitForCommands(watch) == QueueWaitResult::Drained;
}

} // namespace qyr::shell
