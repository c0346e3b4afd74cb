/*
 * Joins the recorder to its surroundings: live values arrive as window messages at owner_ and go
 * through OnLiveValue to logger_. In the other direction the recorder calls back here to subscribe
 * frames, ask for notes and read the open-after-save choice. A start hands it the calibration
 * first and then the rows of the open parameter windows. Menu commands and reader changes are
 * passed straight on.
 */
#include "calprog/logging/TOLEForm.h"

#include "calprog/logging/TNotes.h"

#include "calprog/link/StatusWnd.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/setup/TParamForm.h"
#include "platform/ui/Dialogs.h"
#include "seriallink/SerialLink.h"

#include <QPointer>

namespace qyr::logging {

namespace {

// The rows of every open parameter window of the definition, in window and row order.
std::vector<LogReader> ParameterWindowRows(const model::Ini<model::Stdcom>* definition)
{
    std::vector<LogReader> rows;
    auto& forms = model::ParamForms();
    // The search starts from -1 and resumes from the last index found; a negative result ends it.
    for (int i = model::FindParamForm(-1, definition); i >= 0;
         i = model::FindParamForm(i, definition)) {
        const auto* form = dynamic_cast<const setup::TParamForm*>(forms[std::size_t(i)]);
        if (!form)
            continue;
        for (int n = 0; n < setup::TParamForm::MaxRows; ++n) {
            int parameter = -1, display = 0, rate = 0, high = 0, low = 0;
            // Rows that GetRow declines are skipped but still counted, so n remains the row's own
            // number in its window and the reader keys may have gaps.
            if (form->GetRow(n, parameter, display, rate, high, low))
                rows.push_back({form->Handle(), n, parameter});
        }
    }
    return rows;
}

} // namespace

// Member order matters: the message window is made last and destroyed first, so no message can
// reach a logger that is not there, and the library object outlives the logger that refers to it.
TOLEForm::TOLEForm(QWidget* owner, model::CalibrationRef calibration, LoggingHost* host,
                   PcLogLink* link)
    : parent_(owner), calibration_(calibration), link_(link),
      dll_(std::make_unique<model::DLLInterface>()),
      logger_(std::make_unique<PcLogger>(*dll_, *this, host)),
      owner_(std::make_unique<ui::WindowOwner>([this](const os::WindowMessage& message) {
          if (message.message == link::WM_LIVEVALUE)
              OnLiveValue(message);
      }))
{}

// Done in the body, while the window handle and the link still exist, because ending a
// subscription needs both.
TOLEForm::~TOLEForm()
{
    logger_->StopLog();
    logger_->RemoveAllChannels();
}

void TOLEForm::OnLiveValue(const os::WindowMessage& message)
{
    model::AssertUiThread();
    logger_->OnLiveValue(static_cast<int>(message.wParam), static_cast<int32_t>(message.lParam),
                         message.time);
}

int TOLEForm::StartLog()
{
    return StartLogOf(calibration_.Definition(), calibration_.Image());
}

int TOLEForm::StartLogOf(const model::Ini<model::Stdcom>* definition,
                         const model::IniMap<model::Stdcom>* image)
{
    // Tested before SetCalibration, so a second start cannot change the calibration under a
    // running recording.
    if (logger_->Running())
        return 2;
    logger_->SetCalibration(definition, image);
    return logger_->StartLog(ParameterWindowRows(definition));
}

int TOLEForm::StopLog()
{
    return logger_->StopLog();
}

bool TOLEForm::SaveLogAs(const std::string& fileName)
{
    return logger_->SaveLogAs(fileName);
}

void TOLEForm::DiscardLog()
{
    logger_->DiscardLog();
}

void TOLEForm::InsertMarker()
{
    logger_->InsertMarker();
}

bool TOLEForm::HoldsUnsavedRecording() const
{
    // A recording still waiting for its first values has nothing to lose and does not count, but
    // an unsaved log kept from before still does.
    return (logger_->Running() && !logger_->WaitingForFirstValues()) || logger_->HoldsUnsavedLog();
}

void TOLEForm::AddReader(os::WindowHandle window, int key, int parameter)
{
    logger_->AddReader({window, key, parameter});
}

void TOLEForm::RemoveReader(os::WindowHandle window, int key, int parameter)
{
    logger_->RemoveReader({window, key, parameter});
}

int TOLEForm::AddReadParameter(const uint8_t* frame, int key)
{
    // A link given at construction takes the place of the status window entirely. Otherwise a
    // missing window or unloaded library is reported as not open, and the caller has no
    // subscription.
    if (link_)
        return link_->AddReadParameter(Handle(), frame, key);
    link::TStatusWnd* status = link::StatusWnd();
    if (!status || !status->LibraryLoaded())
        return link::COMS_NOT_OPEN;
    return status->AddReadParameter(Handle(), frame, 0, key);
}

int TOLEForm::ClearReadParameter(const uint8_t* frame, int key)
{
    if (link_)
        return link_->ClearReadParameter(Handle(), frame, key);
    link::TStatusWnd* status = link::StatusWnd();
    // Without a link there is no subscription left to end.
    if (!status || !status->LibraryLoaded())
        return link::COMS_OK;
    return status->ClearReadParameter(Handle(), frame, 0, key);
}

std::string TOLEForm::AskNotes()
{
    TNotes notes(parent_);
    ui::ExecModal(notes);
    // However it closed, the notes it held are the log's.
    return notes.NotesText();
}

bool TOLEForm::OpenLogOnSave()
{
    bool open = false;
    try {
        model::RegFunc(model::BaseKey)
            .ReadWriteBool(model::RegLayout::Defaults, model::RegLayout::OpenLogOnSave, false,
                           &open);
    } catch (const model::ERegistryException&) {
        return false;
    }
    return open;
}

} // namespace qyr::logging
