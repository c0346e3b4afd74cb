// The connection dialog's operations besides the connection itself: sending a calibration,
// clearing it, the engine check before either, and the download of the ECU's internal log.

#include "calprog/link/ConnectForm.h"

#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/logging/InternalLogDump.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/MemoryBlock.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/UserInputHold.h"
#include "seriallink/SerialLink.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace qyr::link {

namespace {

namespace Op = ConnectOperation;
using Definition = model::Ini<model::Stdcom>;

// Resends of a write, the engine check's read and the Auto EE write before giving up.
constexpr int kWriteResends = 129;
// STAT1 bit 5: the controlled hardware is operating.
constexpr uint8_t kHardwareOperating = 0x20;
constexpr uint8_t kLogDumpSelector = 0x43;
// Bytes per dump block: serial and USB links.
constexpr size_t kSerialDumpBlock = 256;
constexpr size_t kUsbDumpBlock = 64;

constexpr char kUploadRefused[] = "Cannot upload calibration with controlled hardware operating";
constexpr char kDownloadRefused[] =
    "Cannot download logged data with controlled hardware operating";

bool UsesUsb(const MainWindowServices* main)
{
    return main && main->UsesUsb();
}

int RegionBytes(const Definition& definition)
{
    int total = 0;
    for (int i = 0; i < definition.RegionCount(); ++i)
        if (const auto* region = definition.GetRegion(i))
            total += region->Size();
    return total;
}

// "Found ECU type '%.8s' version '%.5s'" with the words of the refusal.
std::string NotForEcu(const std::array<uint8_t, kIdentByteCount + 1>& ident)
{
    char text[96];
    std::snprintf(text, sizeof text, "Calibration file is not for ECU type '%.8s' version '%.5s'",
                  reinterpret_cast<const char*>(ident.data()),
                  reinterpret_cast<const char*>(ident.data() + kEcuTypeLength));
    return text;
}

} // namespace

int32_t TConnectForm::QueueCommand(const uint8_t* frame, int key)
{
    if (commandSink_)
        return commandSink_(Handle(), frame, key);
    TStatusWnd* status = StatusWnd();
    return status ? status->AddCommandParameter(Handle(), frame, key) : COMS_COMMANDS_FULL;
}

int TConnectForm::WritesInFlight() const
{
    return UsesUsb(main_) ? 256 : 2;
}

void TConnectForm::done(int result)
{
    // A close asked while the dialog waits for the dump's end is the close under way.
    if (dumpEnding_)
        return;
    if (DumpRunning && !EndDumpBeforeClosing())
        return;
    // The file holds the log: an end during the clear of the ECU's log stops only the clear, and
    // the download succeeded (the ECU keeps its log where the clear did not go through).
    if (logWritten_)
        result = ui::mrOk;
    firstIdentByte_.stop();
    FormClose();
    QDialog::done(result);
}

bool TConnectForm::WritingForFirmware() const
{
    return firmwareWrites_ && (writesStarted_ || ecuWithoutCalibration_) && !writesStopped_ &&
           !writesFinished_ && !stopped_ && !closed_;
}

bool TConnectForm::RefusesClose()
{
    if (!WritingForFirmware())
        return false;
    // The writes go on while the box is up: the link's replies still arrive.
    const char* text =
        operation_ == Op::ClearCalibration
            ? "The ECU's calibration is being cleared for its new firmware and cannot be "
              "interrupted: stopped midway, the ECU would be left with part of a calibration. The "
              "window closes, and the program can be quit, once the calibration is cleared."
            : CalibrationBackBusyText;
    return ui::RefuseCloseSayingWhyOnce(*this, tellingBusy_, [text] {
        os::ShowMessage(text, model::MessageCaption(), os::MsgIcon::Warning, os::MsgButtons::Ok);
    });
}

void TConnectForm::reject()
{
    // Escape, the close box and a quit reach the dialog here.
    if (dumpEnding_ || RefusesClose())
        return;
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Operation 6: after the identification, the calibration to send is found and loaded.

void TConnectForm::ConnectForUpload()
{
    if (CheckEcuAndFindDefinition() != 2)
        return; // stopped, or identifying again

    std::string file = fileName_;
    if (file.empty()) {
        QPointer<TConnectForm> self(this);
        MainWindowServices* main = main_;
        const bool chosen =
            main &&
            main->ChooseCalibrationToSend(
                std::string(IdentBytes.begin(), IdentBytes.begin() + kIdentityLength), file);
        if (!self)
            return;
        if (!chosen || file.empty()) {
            done(ui::mrCancel);
            return;
        }
    }

    {
        QPointer<TConnectForm> self(this);
        const bool loaded = model::LoadCalibrationFile(file, model::CalLoadFlags::Current);
        if (!self)
            return;
        if (!loaded) {
            done(ui::mrCancel);
            return;
        }
    }
    // The file names its own ECU: a calibration of another type or version would be written
    // into memory laid out differently.
    const auto& header = model::LoadedHeader();
    if (!std::equal(header.begin(), header.begin() + kIdentityLength, IdentBytes.begin())) {
        calibration_.Release();
        Stop(NotForEcu(IdentBytes), true);
        return;
    }

    ApplyDefinitionToLink("Bad log code for initialisation file");
    if (MainWindowServices* main = main_)
        main->SetCalibrationFile(file);

    const Definition* definition = calibration_.Definition();
    if (definition && definition->HasPassword()) {
        operation_ = Op::TestRegionForSend;
        ByteCounter = 0;
        TestRegionRead();
        return;
    }
    CheckEngineStopped();
}

// ---------------------------------------------------------------------------------------------
// The STAT1 check: nothing is sent or dumped while the controlled hardware operates.

void TConnectForm::CheckEngineStopped()
{
    PendingOperation = operation_;
    operation_ = Op::CheckStat1;
    FailureCount = 0;
    SendStat1Read();
}

bool TConnectForm::SendStat1Read()
{
    const Definition* definition = calibration_.Definition();
    if (!definition) {
        Stop("Communications library failure - Check engine stopped multiple failure in "
             "CommandFailure");
        return false;
    }
    uint8_t frame[4] = {};
    definition->Stat1Address().ReadCommand(frame);
    return SendCommand(frame, 0);
}

void TConnectForm::Stat1Done(uint8_t value)
{
    FailureCount = 0;
    const bool operating = (value & kHardwareOperating) != 0;
    if (operating)
        CancelButton->setText("OK");
    switch (PendingOperation) {
    case Op::SendCalibration:
    case Op::UnlockForSend:
    case Op::TestRegionForSend:
        if (operating) {
            ShowStatus(kUploadRefused);
            return;
        }
        if (calibration_.Definition() &&
            model::OptionIndexByName(*calibration_.Definition(), "Auto EE", false) >= 0)
            ClearAutoEE();
        else
            StartUpload();
        return;
    case Op::CheckStat1:
        done(operating ? ui::mrCancel : ui::mrOk);
        return;
    case Op::DownloadLog:
        if (operating) {
            ShowStatus(kDownloadRefused);
            return;
        }
        ReadUserScalarsForLog();
        return;
    case Op::SendCurrent:
        if (operating)
            ShowStatus(kUploadRefused);
        return;
    default:
        return;
    }
}

void TConnectForm::Stat1Failed()
{
    const int previous = FailureCount++;
    if (previous < kWriteResends) {
        SendStat1Read();
        return;
    }
    ShowStatus("Communications library failure - Check engine stopped multiple failure in "
               "CommandFailure");
    if (PendingOperation == Op::CheckStat1)
        done(ui::mrCancel);
}

// ---------------------------------------------------------------------------------------------
// Auto EE is cleared before a send, so the ECU does not store the calibration while it comes in.

void TConnectForm::ClearAutoEE()
{
    operation_ = Op::ClearAutoEe;
    FailureCount = 0;
    SendAutoEeWrite();
}

bool TConnectForm::SendAutoEeWrite()
{
    const Definition* definition = calibration_.Definition();
    const model::IniMap<model::Stdcom>* image = calibration_.Image();
    const int index = definition ? model::OptionIndexByName(*definition, "Auto EE", false) : -1;
    const auto* option = definition ? definition->GetOption(index) : nullptr;
    if (!option || !image)
        return false;
    const int raw = image->MergeBitField(*option, 0);
    uint8_t frame[4] = {};
    option->LastByteCommand(frame, raw);
    return SendCommand(frame, 0);
}

void TConnectForm::AutoEeFailed()
{
    const int previous = FailureCount++;
    if (previous < kWriteResends) {
        SendAutoEeWrite();
        return;
    }
    ShowStatus("Communications library failure - Multiple failure clearing Auto EE");
    calibration_.Release();
}

// ---------------------------------------------------------------------------------------------
// Sending and clearing: the regions in order, a few writes in flight, never a write of the next
// region before every write of the last one is answered.

void TConnectForm::StartUpload()
{
    ShowStatus("Uploading data to ECU...");
    const Definition* definition = calibration_.Definition();
    if (!definition || definition->RegionCount() == 0) {
        done(ui::mrOk);
        return;
    }
    const int comOk = model::ParamIndexByName(*definition, "COMOK", false);
    if (const auto* parameter = definition->GetParam(comOk)) {
        uint8_t frame[4] = {};
        parameter->ReadCommand(frame);
        TStatusWnd* status = StatusWnd();
        if (status && status->AddComOk(frame) != COMS_OK)
            status->AddStatusLine("Cannot add COMOK.");
    }
    BeginWrites(Op::SendCurrent, *definition);
}

void TConnectForm::StartClear()
{
    ShowStatus("Clearing calibration data from ECU...");
    const Definition* definition = calibration_.Definition();
    if (!definition || definition->RegionCount() == 0) {
        done(ui::mrOk);
        return;
    }
    BeginWrites(Op::ClearCalibration, *definition);
}

// A send (operation 3) or clear (14) from the first byte of region 0.
void TConnectForm::BeginWrites(int operation, const model::Ini<model::Stdcom>& definition)
{
    operation_ = operation;
    ProgressBar->setRange(0, RegionBytes(definition));
    ProgressBar->setValue(0);
    RegionIndex = 0;
    RegionOffset = 0;
    WritesOutstanding = 0;
    FailureCount = 0;
    writesStopped_ = false;
    writesFinished_ = false;
    writesStarted_ = true;
    NextWrites(operation == Op::ClearCalibration);
}

void TConnectForm::UploadNext()
{
    QueueNextWrite(false);
}

void TConnectForm::ClearNext()
{
    QueueNextWrite(true);
}

void TConnectForm::NextWrites(bool zeros)
{
    const int calls = WritesInFlight();
    for (int i = 0; i < calls; ++i)
        if (!QueueNextWrite(zeros))
            break;
}

bool TConnectForm::IsWordWrite(int offset) const
{
    const Definition* definition = calibration_.Definition();
    const auto* region = definition ? definition->GetRegion(RegionIndex) : nullptr;
    if (!region || !definition->WordTransfer())
        return false;
    const int address = region->Start().Address() + offset;
    return address % 2 == 0 && offset + 1 < region->Size();
}

bool TConnectForm::QueueNextWrite(bool zeros)
{
    const Definition* definition = calibration_.Definition();
    if (!definition || writesStopped_ || writesFinished_)
        return false;
    if (WritesOutstanding >= WritesInFlight())
        return false;
    const auto* region = definition->GetRegion(RegionIndex);
    if (!region || RegionOffset >= region->Size()) {
        if (WritesOutstanding > 0)
            return false; // the region's last replies come first
        if (RegionIndex + 1 >= definition->RegionCount()) {
            writesFinished_ = true;
            done(ui::mrOk);
            return false;
        }
        ++RegionIndex;
        RegionOffset = 0;
        NextWrites(zeros);
        return false;
    }
    const int offset = RegionOffset;
    if (!QueueWriteAt(offset, zeros))
        return false;
    RegionOffset += IsWordWrite(offset) ? 2 : 1;
    ++WritesOutstanding;
    return true;
}

bool TConnectForm::QueueWriteAt(int offset, bool zeros)
{
    const Definition* definition = calibration_.Definition();
    const model::IniMap<model::Stdcom>* image = calibration_.Image();
    const auto* region = definition ? definition->GetRegion(RegionIndex) : nullptr;
    if (!region || (!zeros && !image)) {
        writesStopped_ = true;
        return false;
    }
    model::Stdcom address(region->Start());
    address.SetByteOrder(definition->BigEndian());
    address.ClearRead();
    address.ClearWord();
    address.Add(offset);
    int value = 0;
    if (IsWordWrite(offset)) {
        if (!zeros) {
            model::Stdcom next(address);
            next.Add(1);
            uint8_t first = 0;
            uint8_t second = 0;
            image->ReadByteAndState(address, first);
            image->ReadByteAndState(next, second);
            value = first * 256 + second;
        }
        address.SetWord();
    } else if (!zeros) {
        uint8_t byte = 0;
        image->ReadByteAndState(address, byte);
        value = byte;
    }
    uint8_t frame[4] = {};
    address.Command(frame, value);
    if (!SendCommand(frame, offset)) {
        writesStopped_ = true;
        return false;
    }
    return true;
}

void TConnectForm::WriteDone(int offset)
{
    FailureCount = 0;
    if (WritesOutstanding > 0)
        --WritesOutstanding;
    ProgressBar->setValue(ProgressBar->value() + (IsWordWrite(offset) ? 2 : 1));
    QueueNextWrite(operation_ == Op::ClearCalibration);
}

void TConnectForm::WriteFailed(int offset)
{
    const bool zeros = operation_ == Op::ClearCalibration;
    const int previous = FailureCount++;
    if (previous < kWriteResends && !writesStopped_) {
        // The same write again; it stays outstanding.
        QueueWriteAt(offset, zeros);
        return;
    }
    if (WritesOutstanding > 0)
        --WritesOutstanding;
    writesStopped_ = true;
    ShowStatus(zeros ? "Clear calibration failure (multiple command failure)"
                     : "Upload failure (multiple error failure)");
}

// ---------------------------------------------------------------------------------------------
// Operation 13: the ECU's internal log, with the values the user scalars were computed from.

void TConnectForm::CheckLogSupport()
{
    const Definition* definition = calibration_.Definition();
    if (!definition || model::OptionIndexByName(*definition, "Log Rate", false) < 0) {
        SaveLogPanel->setVisible(false);
        Stop("The connected ECU does not support internal logging.", true);
        return;
    }
    CheckEngineStopped();
}

void TConnectForm::ReadUserScalarsForLog()
{
    const Definition* definition = calibration_.Definition();
    const int count = definition ? definition->UserCount() : 0;
    WaitingFlags.assign(size_t(2 * count), 0);
    SourceOptions.assign(size_t(2 * count), -1);
    SourceValues.assign(size_t(2 * count), 0);
    WaitingCount = 1;
    TStatusWnd* status = StatusWnd();
    for (int i = 0; i < count; ++i) {
        const model::User* user = definition->GetUser(i);
        if (!user || !user->IsVariable())
            continue;
        const int sources[2] = {user->MultSource(), user->OffsetSource()};
        for (int s = 0; s < 2; ++s) {
            const auto* option = definition->GetOption(sources[s]);
            if (!option)
                continue;
            const int key = 2 * i + s;
            uint8_t frame[4] = {};
            option->ReadCommand(frame);
            // Read through the link's read table as the data server would; the calibration is
            // not online yet while this dialog connects. A refused read is not waited for.
            if (!status || status->AddReadParameter(Handle(), frame, 0, key) != COMS_OK)
                continue;
            WaitingFlags[size_t(key)] = 1;
            SourceOptions[size_t(key)] = sources[s];
            ++WaitingCount;
        }
    }
    ShowStatus("Downloading User Scalars");
    if (--WaitingCount == 0)
        StartLogDump();
}

void TConnectForm::OnLiveValue(const os::WindowMessage& message)
{
    for (const model::LiveValue& live : model::DrainLiveValues(Handle(), message)) {
        const int key = live.key;
        if (key < 0 || size_t(key) >= WaitingFlags.size() || !WaitingFlags[size_t(key)])
            continue;
        WaitingFlags[size_t(key)] = 0;
        const Definition* definition = calibration_.Definition();
        if (const auto* option =
                definition ? definition->GetOption(SourceOptions[size_t(key)]) : nullptr) {
            uint8_t frame[4] = {};
            option->ReadCommand(frame);
            if (TStatusWnd* status = StatusWnd())
                status->ClearReadParameter(Handle(), frame, 0, key);
        }
        SourceValues[size_t(key)] = live.value;
        if (--WaitingCount == 0)
            StartLogDump();
    }
}

void TConnectForm::EndSourceReads()
{
    const Definition* definition = calibration_.Definition();
    TStatusWnd* status = StatusWnd();
    for (size_t key = 0; key < WaitingFlags.size(); ++key) {
        if (!WaitingFlags[key])
            continue;
        WaitingFlags[key] = 0;
        const auto* option = definition ? definition->GetOption(SourceOptions[key]) : nullptr;
        if (!option || !status)
            continue;
        uint8_t frame[4] = {};
        option->ReadCommand(frame);
        status->ClearReadParameter(Handle(), frame, 0, int(key));
    }
}

void TConnectForm::StartLogDump()
{
    TStatusWnd* status = StatusWnd();
    // Ended with the abort, which leaves the ECU's log as it is: the log is cleared only once its
    // file is written (StartClearDump), so that an end at any moment leaves it in one place.
    const int32_t result = status ? status->DumpWithParity(Handle(), kLogDumpSelector,
                                                           StoredBaudSetting(), false, false)
                                  : COMS_COMMANDS_FULL;
    if (result == COMS_OK) {
        DumpRunning = true;
        dumpFailed_ = false;
        uncertainBlocks_.clear();
        leftOutBlocks_.clear();
        selections_ = 0;
        announced_ = 0;
        lineTrouble_ = false;
        stopAsked_ = false;
        clearAsked_ = false;
        SaveButton->setEnabled(true);
        ClearECUBox->setEnabled(true);
        return;
    }
    Stop("Error starting dump", true);
}

void TConnectForm::OnDumpProgress(const os::WindowMessage& message)
{
    if (clearing_) {
        if (message.wParam == DP_DONE) {
            if (void* block = reinterpret_cast<void*>(message.lParam))
                os::MemBlockFree(block);
            ClearDumpEnded();
        } else if (message.wParam == DP_ERROR &&
                   (message.lParam == DE_QUERIES_FULL || message.lParam == DE_BAUD_REFUSED ||
                    message.lParam == DE_WRITE_FAILED || message.lParam == DE_BLOCK_NOT_STORED)) {
            ClearDumpEnded();
        }
        return;
    }
    switch (message.wParam) {
    case DP_BLOCK_COUNT:
        if (++selections_ == 1)
            announced_ = int64_t(message.lParam);
        ShowStatus("Receiving " + std::to_string(message.lParam) + " blocks");
        ProgressBar->setRange(0, int(message.lParam));
        ProgressBar->setValue(0);
        BlocksReceived = 0;
        break;
    case DP_BLOCK_RETRY:
        lineTrouble_ = true;
        ShowStatus("Retrying block " + std::to_string(BlocksReceived + 1));
        break;
    case DP_BLOCK_RECEIVED:
        BlocksReceived = int(message.lParam);
        ProgressBar->setValue(BlocksReceived);
        ShowStatus("Downloading block " + std::to_string(message.lParam));
        break;
    case DP_BLOCK_UNCERTAIN:
        uncertainBlocks_.push_back(int32_t(message.lParam));
        break;
    case DP_COPY_LEFT_OUT:
        leftOutBlocks_.push_back(int32_t(message.lParam));
        break;
    case DP_DONE:
        LogDumpEnded(reinterpret_cast<void*>(message.lParam));
        break;
    case DP_ERROR:
        lineTrouble_ = true;
        // These end the dump without an end report: what came so far is gone.
        if (message.lParam == DE_QUERIES_FULL || message.lParam == DE_BAUD_REFUSED ||
            message.lParam == DE_WRITE_FAILED || message.lParam == DE_BLOCK_NOT_STORED) {
            DumpRunning = false;
            dumpFailed_ = true;
            Stop("Log download failed", true);
        }
        break;
    default:
        break;
    }
}

void TConnectForm::LogDumpEnded(void* block)
{
    DumpRunning = false;
    // A close that waited for this end keeps nothing.
    if (dumpEnding_ || dumpFailed_ || PendingOperation != Op::DownloadLog || closed_) {
        if (block)
            os::MemBlockFree(block);
        return;
    }
    // What the link hands back is what was read: after a stop it may be a pass read before
    // the one under way, longer than the blocks this pass counted so far.
    const bool usb = UsesUsb(main_);
    const size_t minimum = usb ? 4 : 1;
    const size_t blockSize = usb ? kUsbDumpBlock : kSerialDumpBlock;
    const size_t blocks = block ? os::MemBlockSize(block) / blockSize : 0;
    if (blocks <= minimum) {
        if (block)
            os::MemBlockFree(block);
        // Stopped before anything was read: the download ends as a cancel would, and says so.
        if (stopAsked_)
            done(ui::mrCancel);
        else
            Stop("Nothing to download", true);
        return;
    }
    const size_t size = blocks * blockSize;
    // The link placed a block on a guess, or the log's records stop being in step (a download
    // out of step that the link could not see): the user decides, before the file is kept,
    // whether to download again.
    const std::string question = logging::LogDownloadQuestion(
        {static_cast<const uint8_t*>(block), size}, uncertainBlocks_, blockSize, leftOutBlocks_);
    if (!question.empty()) {
        QPointer<TConnectForm> self(this);
        const os::MsgAnswer answer = os::ShowMessage(question, model::MessageCaption(),
                                                     os::MsgIcon::Warning, os::MsgButtons::YesNo);
        if (!self || closed_) {
            os::MemBlockFree(block);
            return;
        }
        if (answer == os::MsgAnswer::Yes) {
            os::MemBlockFree(block);
            ShowStatus("Downloading the log again");
            StartLogDump();
            return;
        }
    }
    // Cleared only where what was read is the whole log with nothing in doubt, never after a
    // question; after Stop and save only where the box asked, with nothing in doubt when it was
    // pressed: a clear would lose the blocks not read.
    const bool clear = question.empty() && (!stopAsked_ || clearAsked_) &&
                       WholeAndSettled(static_cast<const uint8_t*>(block), blocks, blockSize);
    const bool written = os::AtomicWriteFile(fileName_, block, size);
    os::MemBlockFree(block);
    if (!written) {
        Stop("Log download failed", true);
        return;
    }
    logWritten_ = true;
    if (clear && StartClearDump())
        return;
    done(ui::mrOk);
}

bool TConnectForm::WholeAndSettled(const uint8_t* data, size_t blocks, size_t blockSize) const
{
    if (!uncertainBlocks_.empty() || !leftOutBlocks_.empty() || announced_ <= 0)
        return false;
    if (blocks >= size_t(announced_))
        return true;
    // Two erased blocks in a row end a log short of its count: the rest is erased too.
    if (blocks < 2)
        return false;
    const uint8_t* tail = data + (blocks - 2) * blockSize;
    return std::all_of(tail, tail + 2 * blockSize, [](uint8_t b) { return b == 0xFF; });
}

bool TConnectForm::StartClearDump()
{
    TStatusWnd* status = StatusWnd();
    if (!status || status->DumpWithParity(Handle(), kLogDumpSelector, StoredBaudSetting(), true,
                                          true) != COMS_OK)
        return false;
    clearing_ = true;
    DumpRunning = true;
    SaveButton->setEnabled(false);
    ClearECUBox->setEnabled(false);
    ShowStatus("Clearing the ECU's log");
    return true;
}

void TConnectForm::ClearDumpEnded()
{
    DumpRunning = false;
    clearing_ = false;
    // A close that waited for this end goes on by itself.
    if (!dumpEnding_ && !closed_)
        done(ui::mrOk);
}

void TConnectForm::SaveButtonClick()
{
    if (!DumpRunning || dumpEnding_)
        return;
    if (TStatusWnd* status = StatusWnd()) {
        // The ECU's log is cleared only where the box asks, and only while nothing read so far
        // is in doubt (one selection, no block named, no fault on the line), so that a download
        // the user is asked to repeat still finds the log there.
        const bool settled =
            selections_ <= 1 && !lineTrouble_ && uncertainBlocks_.empty() && leftOutBlocks_.empty();
        // Ended with the abort all the same: the clear comes once the file holds what was read.
        clearAsked_ = ClearECUBox->isChecked() && settled;
        status->AbortDump();
    }
    // Asked once; the dialog stays until the dump's end, which is kept.
    stopAsked_ = true;
    SaveButton->setEnabled(false);
    ClearECUBox->setEnabled(false);
}

bool TConnectForm::EndDumpBeforeClosing()
{
    TStatusWnd* status = StatusWnd();
    if (!status) {
        // No link left: no end will come.
        DumpRunning = false;
        return true;
    }
    // An exit asked by Stop and save and not sent yet becomes the abort: nothing is kept now.
    status->AbortDump();
    QPointer<TConnectForm> self(this);
    dumpEnding_ = true;
    ShowStatus("Ending the download");
    const bool cancelEnabled = CancelButton->isEnabled();
    CancelButton->setEnabled(false);
    SaveButton->setEnabled(false);
    ClearECUBox->setEnabled(false);
    {
        // Nothing the user does meanwhile reaches the program; the link's messages and the
        // painting go on. The link bounds its own wait for the ECU's echo; this bound only
        // ends a wait on a link that never reports.
        const ui::UserInputHold hold(this);
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(dumpEndWait_);
        dumpEndLoop_ = &loop;
        if (DumpRunning)
            loop.exec();
        if (!self)
            return false;
        dumpEndLoop_ = nullptr;
    }
    dumpEnding_ = false;
    DumpRunning = false;
    CancelButton->setEnabled(cancelEnabled);
    return true;
}

void TConnectForm::ClearECUBoxClick()
{
    model::RegFunc registry(model::BaseKey);
    bool clearLog = ClearECUBox->isChecked();
    registry.ReadWriteBool("Defaults", "ClearLog", true, &clearLog);
}

void TConnectForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    EndSourceReads();
    if (sourceValuesOut_ && !SourceValues.empty())
        *sourceValuesOut_ = SourceValues;
}

} // namespace qyr::link
