/*
 * Uploads a program file over a serial port while a small window shows the progress. Showing the
 * window queues FormShow, which loads the image, opens the port and starts the transfer. From then
 * on the link reports by window messages to the handle of owner_, and HandleMessage turns them
 * into label, bar and outcome. Finish closes the port and the dialog, and finished_ makes later
 * messages harmless.
 */
#include "logprog/shell/TISPUpld.h"

#include "logprog/model/CardProgramming.h"
#include "logprog/model/CommsLib.h"
#include "logprog/model/LogMessages.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::logshell {

namespace {

constexpr int32_t IspSelector = 0x58;
constexpr int32_t IspBlock = 64;
constexpr int32_t IspBaud = 9600;

} // namespace

TISPUpld::TISPUpld(int32_t comPort, QWidget* owner) : QDialog(owner, Qt::Tool), comPort_(comPort)
{
    setObjectName(QStringLiteral("ISPUpld"));
    setWindowTitle(QStringLiteral("Ruvo Programming"));
    resize(300, 110);
    auto* layout = new QVBoxLayout(this);
    infoLab_ = new QLabel(QStringLiteral("Initialising..."), this);
    infoLab_->setObjectName(QStringLiteral("InfoLab"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    layout->addWidget(infoLab_);
    layout->addWidget(progressBar_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &TISPUpld::CancelClick);
    // Gives the link a window handle to post to and routes what arrives there to HandleMessage.
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { HandleMessage(message); });
}

// Defined here because WindowOwner is an incomplete type in the header, where unique_ptr could not
// delete it.
TISPUpld::~TISPUpld() = default;

os::WindowHandle TISPUpld::Handle() const
{
    return owner_->Handle();
}

std::string TISPUpld::PortName() const
{
    return "COM" + std::to_string(comPort_ >= 2 && comPort_ <= 8 ? comPort_ : 1);
}

void TISPUpld::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once the modal loop runs, so that a link that does not start can close the window.
    QMetaObject::invokeMethod(
        this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void TISPUpld::FormShow()
{
    finished_ = false;
    LoadImage();
    if (OpenLink())
        StartProgramming();
}

bool TISPUpld::LoadImage()
{
    os::FileBytes file = os::ReadWholeFile(FileName);
    const bool read = file.Ok();
    std::vector<uint8_t> bytes = std::move(file.bytes);
    // Whole blocks only: the tail of the last one is padding.
    const size_t size = (bytes.size() + IspBlock - 1) / IspBlock * IspBlock;
    bytes.resize(size, 0);
    image_ = std::move(bytes);
    // The bar counts blocks, so the block number of an IP_BLOCK message can be set as its value
    // directly.
    progressBar_->setRange(0, int(image_.size() / IspBlock));
    progressBar_->setValue(0);
    return read;
}

// On failure it closes the dialog itself instead of through Finish, which would call CloseComs for
// a port that did not open. The false result keeps FormShow from starting the transfer.
bool TISPUpld::OpenLink()
{
    success_ = false;
    const uint8_t header[2] = {0, 0};
    if (logmodel::Comms().InitComs(Handle(), 0, PortName(), IspBaud, 'O', 1, 8, header, 0, false) !=
        0) {
        logmodel::ErrorBox("Error initialising com port.");
        finished_ = true;
        done(ui::mrCancel);
        return false;
    }
    infoLab_->setText(QStringLiteral("Comms Initialised"));
    return true;
}

void TISPUpld::StartProgramming()
{
    logmodel::Comms().SetTimeOut(100);
    // The link gets a pointer into image_, so the vector must not be resized or cleared while the
    // transfer runs.
    logmodel::Comms().ISP(Handle(), IspSelector, int32_t(image_.size() / IspBlock), IspBaud,
                          IspBlock, image_.data());
}

void TISPUpld::HandleMessage(const os::WindowMessage& message)
{
    // Messages still queued after the outcome or a cancel are dropped, so Finish is not run again
    // by them.
    if (message.message != link::WM_ISPPROGRESS || finished_)
        return;
    switch (int32_t(message.wParam)) {
    case link::IP_STARTED:
        infoLab_->setText(QStringLiteral("ISP Initialised"));
        break;
    case link::IP_BLOCK:
        progressBar_->setValue(int(message.lParam));
        infoLab_->setText(QStringLiteral("Sending block %1").arg(message.lParam));
        break;
    case link::IP_OUTCOME:
        if (message.lParam == link::IO_FINISHED) {
            progressBar_->setValue(progressBar_->maximum());
            success_ = true;
        } else {
            logmodel::ErrorBox("Failure: " + std::to_string(message.lParam));
            success_ = false;
        }
        Finish();
        break;
    default:
        break;
    }
}

// The port is closed before image_ is emptied, because the link was given its address. success_
// must be set beforehand, as it decides the dialog's result.
void TISPUpld::Finish()
{
    finished_ = true;
    logmodel::Comms().CloseComs();
    image_.clear();
    done(success_ ? ui::mrOk : ui::mrCancel);
}

void TISPUpld::CancelClick()
{
    success_ = false;
    Finish();
}

bool ProgramRuvo(QWidget* owner, const logmodel::LogSettings& settings,
                 const std::string& setupFile)
{
    return logmodel::ProgramRuvo(settings.programDir, setupFile, [&](const std::string& file) {
        TISPUpld upload(settings.comPort, owner);
        // Set before the dialog is shown, since LoadImage reads the file on show. Only mrOk, which
        // needs an IO_FINISHED outcome, counts as programmed.
        upload.FileName = file;
        return ui::ExecModal(upload) == ui::mrOk;
    });
}

} // namespace qyr::logshell
