/*
 * Connects to the logger over the network, carries out one prepared job and closes with the job's
 * success as the dialog result. One of the Prepare methods has to run before the dialog is shown,
 * since showing starts a timer whose tick connects and then runs the job by mode. Client calls
 * that use the network for connecting, transfers and commands go through RunOffUi, which puts them
 * on a worker thread while a local event loop keeps the window painted. Progress comes back from
 * the worker as queued calls, so widgets are touched on the UI thread only.
 */
#include "logprog/shell/TTufoFTP.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UserInputHold.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>
#include <filesystem>
#include <thread>

namespace qyr::logshell {

namespace {

constexpr char RetryText[] =
    "Could not connect to client. Check network cable is plugged in to PC and Tufo. Retry?";
// These end in a colon and a space because Fail appends the client's own error text to them.
constexpr char SendError[] = "Error sending file: ";
constexpr char DownloadError[] = "Error downloading file: ";
constexpr char DateError[] = "Error setting date: ";

std::tm LocalTime(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The formats used here give 8 or 10 characters, well within the buffer; snprintf would cut a
// longer result rather than overrun it.
std::string Printed(const char* format, int a, int b, int c)
{
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// The window flags give a title bar without a close button, so the window is not closed from there
// in the middle of a job.
TTufoFTP::TTufoFTP(std::string programDir, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      programDir_(std::move(programDir)), login_(logmodel::LoadTufoLogin())
{
    setObjectName(QStringLiteral("TufoFTP"));
    setWindowTitle(QStringLiteral("Tufo Uploader"));
    resize(320, 150);
    auto* layout = new QVBoxLayout(this);
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("Progress"));
    progress_->setAlignment(Qt::AlignCenter);
    whappenin_ = new QLabel(QStringLiteral("Searching for Tufo...."), this);
    whappenin_->setObjectName(QStringLiteral("Whappenin"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    layout->addWidget(progress_);
    layout->addWidget(whappenin_);
    layout->addWidget(progressBar_);
    connectTimer_ = new QTimer(this);
    connectTimer_->setObjectName(QStringLiteral("ConnectTimer"));
    // The wait of one second lets the window appear before the first connection attempt.
    connectTimer_->setInterval(1000);
    connect(connectTimer_, &QTimer::timeout, this, &TTufoFTP::ConnectTimerTimer);
    SetAnimation(QStringLiteral("find folder"));
}

TTufoFTP::~TTufoFTP() = default;

std::string TTufoFTP::InProgramDir(const char* name) const
{
    return (std::filesystem::path(programDir_) / name).string();
}

// Writes the raw setup into the program folder at once; ProgramJob later sends that file along
// with setupFile itself. The caller has to check the result, because the job does not check again
// that the raw setup was written.
bool TTufoFTP::PrepareProgram(const std::string& setupFile)
{
    mode_ = Job::Program;
    setupFile_ = setupFile;
    return logmodel::WriteRawSetup(setupFile, InProgramDir(logmodel::TufoRawSetupFile));
}

void TTufoFTP::PrepareRead(const std::string& dataDir, bool fileNamingByDate)
{
    mode_ = Job::Read;
    dataDir_ = dataDir;
    fileNamingByDate_ = fileNamingByDate;
}

void TTufoFTP::PrepareTimeSet()
{
    mode_ = Job::TimeSet;
}

void TTufoFTP::PrepareFirmware()
{
    mode_ = Job::Firmware;
}

// Uses local time on a 24-hour clock with leading zeros: seven minutes and three seconds past nine
// in the morning gives "TIME09:07:03".
std::string TTufoFTP::TimeCommand(std::chrono::system_clock::time_point when)
{
    const std::tm t = LocalTime(when);
    return "TIME" + Printed("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string TTufoFTP::DateCommand(std::chrono::system_clock::time_point when)
{
    const std::tm t = LocalTime(when);
    // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024, held as 5, 2 and 124, gives
    // "DATE05/03/2024".
    return "DATE" + Printed("%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

void TTufoFTP::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TTufoFTP::FormShow()
{
    SetAnimation(QStringLiteral("find folder"));
    connectTimer_->start();
}

void TTufoFTP::SetLabel(const QString& text)
{
    whappenin_->setText(text);
}

// A name other than "copy file" and "find computer" gets the folder picture, which is how "find
// folder" is drawn.
void TTufoFTP::SetAnimation(const QString& animation)
{
    animation_ = animation;
    const QStyle::StandardPixmap picture =
        animation == QLatin1String("copy file")       ? QStyle::SP_FileIcon
        : animation == QLatin1String("find computer") ? QStyle::SP_ComputerIcon
                                                      : QStyle::SP_DirOpenIcon;
    progress_->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
    progress_->setToolTip(animation);
}

// Blocks its caller until the operation is over, yet keeps the window alive through the nested
// loop. The operation runs on the worker thread: it must not touch widgets, and an exception
// leaving it would end the program. The references it captures stay valid because the thread is
// joined before this method returns.
bool TTufoFTP::RunOffUi(const std::function<bool(logmodel::TufoClient&)>& operation)
{
    bool result = false;
    QEventLoop loop;
    ui::UserInputHold hold(this);
    logmodel::TufoClient& client = *client_;
    std::thread worker([&] {
        result = operation(client);
        // The quit is queued to the loop rather than called directly. If the worker finishes
        // before exec has started, the request waits and still ends the loop; a direct quit at
        // that moment would be lost and the dialog would hang.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Leaving user input out keeps a key or click from starting something else while the worker is
    // using the client.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    // The last progress the worker posted is shown before the next step.
    QCoreApplication::sendPostedEvents(this);
    return result;
}

// Returns the client's result and shows no error itself; the calling job does that through Fail.
// The paths are named by side, not by direction, so they swap places between Upload and Download.
bool TTufoFTP::Transfer(bool upload, const QString& label, const std::string& local,
                        const std::string& remote)
{
    done_ = false;
    SetLabel((upload ? QStringLiteral("Sending ") : QStringLiteral("Downloading ")) + label);
    progressBar_->setValue(0);
    firstTransfer_ = true;
    // Image transfers ("TYPE I") are the client's only kind.
    done_ = RunOffUi([&](logmodel::TufoClient& client) {
        return upload ? client.Upload(local, remote) : client.Download(remote, local);
    });
    return done_;
}

// The result is true whatever the logger answers, so a job that ends with this step succeeds once
// its earlier steps have.
bool TTufoFTP::DeleteLog()
{
    SetLabel(QStringLiteral("Deleting log file"));
    // There is no log to delete on a logger that has not logged since: that is no failure.
    RunOffUi([](logmodel::TufoClient& client) { return client.Delete(logmodel::TufoRemoteLog); });
    return true;
}

void TTufoFTP::Fail(const char* jobText)
{
    // The error text is read before Cancel and Disconnect, so the message tells of the step that
    // failed.
    logmodel::ErrorBox(jobText + client_->Error());
    client_->Cancel();
    client_->Disconnect();
}

// Comes here without a client when the user declines to retry, hence the check. After Fail or a
// completed read the client has already been disconnected, so Disconnect can run twice on the same
// one.
void TTufoFTP::Finish(bool ok)
{
    if (client_)
        client_->Disconnect();
    client_.reset();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TTufoFTP::ConnectTimerTimer()
{
    // The timer repeats, and the nested loops below would deliver its next tick and start a second
    // connection, so it is stopped first. A retry starts it again.
    connectTimer_->stop();
    client_ = std::make_unique<logmodel::TufoClient>(login_);
    client_->SetStallLimit(stallLimit_);
    client_->SetStallClock(stallClock_);
    QPointer<TTufoFTP> self(this);
    // Called on the worker thread during a transfer, so it only queues the update. The guarded
    // pointer is tested again on delivery, as the dialog may be gone by then.
    client_->SetProgress([self](int64_t moved, int64_t total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, moved, total] {
                if (!self)
                    return;
                // A total of 0 leaves the bar's range as it was. The bar counts in int, so larger
                // sizes are capped: 3000000000 bytes is shown as 2147483647.
                if (self->firstTransfer_ && total > 0)
                    self->progressBar_->setMaximum(int(std::min<int64_t>(total, INT32_MAX)));
                self->progressBar_->setValue(int(std::min<int64_t>(moved, INT32_MAX)));
            },
            Qt::QueuedConnection);
    });
    // A failed client is dropped and each retry builds a new one, so no state of the failed
    // attempt is carried over. The next attempt comes a second after Yes.
    if (!RunOffUi([](logmodel::TufoClient& client) { return client.Connect(); })) {
        client_.reset();
        if (os::ShowMessage(RetryText, "Confirm", os::MsgIcon::Question, os::MsgButtons::YesNo) ==
            os::MsgAnswer::Yes)
            connectTimer_->start();
        else
            Finish(false);
        return;
    }
    SetLabel(QStringLiteral("Connected to Tufo"));
    SetAnimation(mode_ == Job::TimeSet ? QStringLiteral("find computer")
                                       : QStringLiteral("copy file"));
    // Lets the new label and picture be painted before the job starts, again without taking user
    // input.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    bool ok = false;
    switch (mode_) {
    case Job::Program:
        ok = ProgramJob();
        break;
    case Job::Read:
        ok = ReadJob();
        break;
    case Job::TimeSet:
        ok = TimeJob();
        break;
    case Job::Firmware:
        ok = FirmwareJob();
        break;
    }
    Finish(ok);
}

bool TTufoFTP::ProgramJob()
{
    // The second file is sent only if the first went through. The log is deleted last, so a failed
    // upload leaves it on the logger.
    if (!Transfer(true, QStringLiteral("Raw Setup"), InProgramDir(logmodel::TufoRawSetupFile),
                  logmodel::TufoRemoteRawSetup) ||
        !Transfer(true, QStringLiteral("Velmora Setup"), setupFile_, logmodel::TufoRemoteSetup)) {
        Fail(SendError);
        return false;
    }
    return DeleteLog();
}

// Asks for the destination first, then downloads setup and log to fixed copies in the program
// folder and converts those into the chosen file. Each read overwrites the copies of the one
// before.
bool TTufoFTP::ReadJob()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Select destination for file read from logger"));
    dialog.SetFilter(QStringLiteral("Data Files (*.stf)|*.stf"));
    dialog.SetFolder(QFile::decodeName(QByteArray::fromStdString(dataDir_)));
    dialog.SetDefaultExtension(QStringLiteral("stf"));
    if (fileNamingByDate_)
        dialog.SetFileName(QString::fromStdString(logmodel::NextRunFileName(dataDir_)));
    // Cancelling here closes the whole dialog as rejected, without an error message; Finish then
    // drops the connection.
    if (!dialog.Execute(this))
        return false;
    const std::string dataFile = QFile::encodeName(dialog.FileName()).toStdString();
    const std::string setupCopy = InProgramDir(logmodel::TufoSetupCopyFile);
    const std::string logCopy = InProgramDir(logmodel::TufoLogCopyFile);
    if (!Transfer(false, QStringLiteral("Setup"), setupCopy, logmodel::TufoRemoteSetup) ||
        !Transfer(false, QStringLiteral("Data"), logCopy, logmodel::TufoRemoteLog)) {
        Fail(DownloadError);
        return false;
    }
    // Asked only after both downloads have succeeded, so the log is not removed from the logger
    // before a copy is on this computer.
    if (os::ShowMessage("Delete log file and reset logger?", "Confirm", os::MsgIcon::Question,
                        os::MsgButtons::YesNo) == os::MsgAnswer::Yes)
        DeleteLog();
    // The conversion needs only the local copies, so the connection is not held open while it
    // runs.
    client_->Disconnect();
    logmodel::TufoProgress progress;
    // ConvertLog runs on the UI thread, unlike the transfers, so pending events are processed here
    // to let the new text be painted.
    progress.label = [this](const std::string& text) {
        SetLabel(QString::fromStdString(text));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    progress.bar = [this](int32_t position, int32_t maximum) {
        progressBar_->setMaximum(maximum);
        progressBar_->setValue(position);
    };
    return logmodel::ConvertLog(setupCopy, logCopy, dataFile, progress);
}

bool TTufoFTP::TimeJob()
{
    // One reading of the clock serves both commands. With two readings, a job run at midnight
    // could send 23:59:59 together with the date of the following day.
    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    SetLabel(QStringLiteral("Setting Time"));
    const std::string time = TimeCommand(now);
    if (!RunOffUi([&](logmodel::TufoClient& client) { return client.Command(time); })) {
        Fail(DateError);
        return false;
    }
    SetLabel(QStringLiteral("Setting Date"));
    const std::string date = DateCommand(now);
    if (!RunOffUi([&](logmodel::TufoClient& client) { return client.Command(date); })) {
        Fail(DateError);
        return false;
    }
    return DeleteLog();
}

// Sends the single firmware file from the program folder; unlike programming and setting the time,
// it leaves the log on the logger alone.
bool TTufoFTP::FirmwareJob()
{
    if (!Transfer(true, QStringLiteral("Tufo firmware"), InProgramDir(logmodel::TufoFirmwareFile),
                  logmodel::TufoRemoteFirmware)) {
        Fail(SendError);
        return false;
    }
    return true;
}

} // namespace qyr::logshell
