#pragma once

// "Tufo Uploader": the Tufo network logger's four jobs over FTP (program a setup, read the log
// into a data file, set the clock, send firmware). The job is chosen before the window shows
// and runs when its connect timer fires; every transfer runs on a worker while the window
// waits in its event loop with the bar moving. The modal result is OK when the job finished.
#include "logprog/model/TufoClient.h"
#include "logprog/model/TufoLog.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace qyr::logshell {

class TTufoFTP : public QDialog
{
    Q_OBJECT

public:
    enum class Job
    {
        Program = 0,
        Read = 1,
        TimeSet = 2,
        Firmware = 3,
    };

    // programDir: where the raw setup, the firmware and the downloaded copies live; dataDir
    // and fileNamingByDate: the read job's save dialog.
    TTufoFTP(std::string programDir, QWidget* owner = nullptr);
    ~TTufoFTP() override;

    // The program job for setupFile; writes the raw setup first, false when it cannot.
    bool PrepareProgram(const std::string& setupFile);
    void PrepareRead(const std::string& dataDir, bool fileNamingByDate);
    void PrepareTimeSet();
    void PrepareFirmware();

    Job Mode() const { return mode_; }
    bool Done() const { return done_; }
    QLabel* Whappenin() const { return whappenin_; }
    QLabel* Progress() const { return progress_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QTimer* ConnectTimer() const { return connectTimer_; }
    // The animation shown: "find folder", "copy file" or "find computer".
    QString Animation() const { return animation_; }

    // For tests: where the logger answers, the stall limit and the clock it is measured on,
    // and the clock of the time job.
    void SetLogin(logmodel::TufoLogin login) { login_ = std::move(login); }
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    void SetStallClock(logmodel::TufoClient::StallClock clock) { stallClock_ = std::move(clock); }
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Published handlers.
    void FormShow();
    void ConnectTimerTimer();

    // "TIME" and "DATE" with the local time of when, as the logger takes them.
    static std::string TimeCommand(std::chrono::system_clock::time_point when);
    static std::string DateCommand(std::chrono::system_clock::time_point when);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs an operation of the client on a worker; the window's event loop turns meanwhile
    // (without user input), so the bar moves and nothing else starts.
    bool RunOffUi(const std::function<bool(logmodel::TufoClient&)>& operation);
    bool Transfer(bool upload, const QString& label, const std::string& local,
                  const std::string& remote);
    bool DeleteLog();
    void SetLabel(const QString& text);
    void SetAnimation(const QString& animation);
    // A failure inside the transfers: the job's text with the client's error, then Cancel.
    void Fail(const char* jobText);
    void Finish(bool ok);
    bool ProgramJob();
    bool ReadJob();
    bool TimeJob();
    bool FirmwareJob();
    std::string InProgramDir(const char* name) const;

    std::string programDir_;
    Job mode_ = Job::Program;
    std::string setupFile_;
    std::string dataDir_;
    bool fileNamingByDate_ = false;
    bool done_ = false;
    bool firstTransfer_ = false;
    logmodel::TufoLogin login_;
    std::chrono::milliseconds stallLimit_ = logmodel::TufoStallLimit;
    logmodel::TufoClient::StallClock stallClock_;
    Clock clock_;
    std::unique_ptr<logmodel::TufoClient> client_;
    QString animation_;
    QLabel* whappenin_;
    QLabel* progress_;
    QProgressBar* progressBar_;
    QTimer* connectTimer_;
};

} // namespace qyr::logshell
