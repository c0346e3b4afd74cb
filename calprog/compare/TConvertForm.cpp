/*
 * Converts a calibration interactively: source and target are chosen and loaded, items are paired
 * by name and perhaps by com code, and the user assigns what is left before saving. RunConversion
 * does the start once, called by the creator or through a message the window posts to itself on
 * first activation. The Conversion object holds the state of the pairing, and the two list widgets
 * mirror targetLines_ and sourceLines_ row for row. User scalars stay disabled while values are
 * moved and are enabled again on the target for saving. Closing goes through FormClose, which
 * empties both slots once.
 */
#include "calprog/compare/TConvertForm.h"

#include "calprog/editors/SelectionEdits.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "common/components/VEditRules.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace qyr::compare {

namespace {

using os::MsgAnswer;
using os::MsgButtons;
using os::MsgIcon;

// An ECU counts as installed when the ECU key has at least one subkey. A registry that cannot be
// reached counts as none.
bool AnyEcuInstalled()
{
    model::RegFunc registry(model::BaseKey);
    os::Registry* store = registry.Registry();
    if (!store)
        return false;
    const std::string ecus = std::string(model::BaseKey) + "\\" + model::RegLayout::Ecu;
    return !store->SubKeyNames(ecus).empty();
}

// Values pass between the two definitions in the items' base units.
void EnableUserScalars(model::Ini<model::Stdcom>* definition, bool enabled)
{
    // A null definition is accepted, so callers can pass Definition() without testing it first.
    if (!definition)
        return;
    for (int i = 0; i < definition->UserCount(); ++i)
        if (model::User* scalar = definition->GetUser(i))
            scalar->SetEnabled(enabled ? 1 : 0);
}

// The memo's lines as the notes keep them, ended by CR LF.
std::string NotesOf(const QPlainTextEdit& memo)
{
    // CR LF is folded to LF first, so that the second replacement cannot double the CR: "a\r\nb"
    // becomes "a\nb" and then "a\r\nb" again, where expanding it directly would give "a\r\r\nb".
    QString text = memo.toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return ui::FromQString(text);
}

QString MemoText(const std::string& notes)
{
    QString text = ui::ToQString(notes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void Fill(QListWidget& list, const std::vector<ListLine>& lines)
{
    list.clear();
    for (const ListLine& line : lines)
        list.addItem(ui::ToQString(line.text));
}

void Reselect(QListWidget& list, int row)
{
    // An empty list has to leave here, because clamp would get an upper bound of -1, below its
    // lower one. Otherwise the row is pulled into range: row 4 in a list of 4 becomes 3, and row
    // -1 becomes 0.
    if (list.count() == 0)
        return;
    list.setCurrentRow(std::clamp(row, 0, list.count() - 1));
}

} // namespace

TConvertForm::TConvertForm(ConvertHost& host, model::CalibrationRef target,
                           model::CalibrationRef source, QWidget* owner)
    : QDialog(owner), host_(host), target_(target), source_(source)
{
    // Checked before anything is built. The throw leaves no object behind, so the destructor does
    // not run and the slots are not touched.
    if (!AnyEcuInstalled()) {
        os::ShowMessage("No ECUs installed", "Error", MsgIcon::Error, MsgButtons::Ok);
        throw std::runtime_error("No ECU");
    }
    Build();
    // Receives the start message that FormActivate posts. The callback holds this, which is sound
    // because owner_ is a member and goes with the window.
    owner_ = std::make_unique<ui::WindowOwner>(
        [this](const os::WindowMessage& message) { Dispatch(message.message); });
}

// Covers a window destroyed without done or a close event; after either of those FormClose returns
// at once.
TConvertForm::~TConvertForm()
{
    FormClose();
}

void TConvertForm::Build()
{
    setObjectName("ConvertForm");
    setWindowTitle("Calibration Converter");
    resize(560, 440);

    ToList = new QListWidget(this);
    ToList->setObjectName("ToList");
    FromList = new QListWidget(this);
    FromList->setObjectName("FromList");

    AssignMethod = new QGroupBox("Assign", this);
    AssignMethod->setObjectName("AssignMethod");
    AssignCalibration = new QRadioButton("Assign calibration", AssignMethod);
    AssignCalibration->setObjectName("AssignCalibration");
    AssignCalibration->setChecked(true);
    AssignValue = new QRadioButton("Assign value", AssignMethod);
    AssignValue->setObjectName("AssignValue");
    auto* method = new QVBoxLayout(AssignMethod);
    method->addWidget(AssignCalibration);
    method->addWidget(AssignValue);

    Value = new QLineEdit("0", this);
    Value->setObjectName("Value");
    Assign = new QPushButton("&Assign", this);
    Assign->setObjectName("Assign");
    Assign->setDefault(true);
    FinishButton = new QPushButton("&Finished", this);
    FinishButton->setObjectName("FinishButton");
    // Without autoDefault, Enter does not press this button even when it has the focus. The key
    // goes to Assign, the default button, so typing a value and pressing Enter assigns it.
    FinishButton->setAutoDefault(false);
    NotesMemo = new QPlainTextEdit(this);
    NotesMemo->setObjectName("NotesMemo");

    auto* to = new QVBoxLayout;
    to->addWidget(new QLabel("Unassigned (new):", this));
    to->addWidget(ToList, 1);
    auto* from = new QVBoxLayout;
    from->addWidget(new QLabel("Unused (old):", this));
    from->addWidget(FromList, 1);
    auto* controls = new QVBoxLayout;
    controls->addWidget(AssignMethod);
    controls->addWidget(new QLabel("Assignment value:", this));
    controls->addWidget(Value);
    controls->addWidget(Assign);
    controls->addStretch();
    controls->addWidget(FinishButton);
    auto* lists = new QHBoxLayout;
    lists->addLayout(to, 1);
    lists->addLayout(from, 1);
    lists->addLayout(controls);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(lists, 3);
    outer->addWidget(new QLabel("Notes", this));
    outer->addWidget(NotesMemo, 1);

    connect(Assign, &QPushButton::clicked, this, [this] { AssignClick(); });
    connect(FinishButton, &QPushButton::clicked, this, [this] { FinishButtonClick(); });
}

void TConvertForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TConvertForm::changeEvent(QEvent* event)
{
    // ActivationChange is sent when the window loses activation as well as when it gains it; only
    // the gain counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

void TConvertForm::FormShow()
{
    // Replaces the title given in Build as soon as the window is shown.
    setWindowTitle("Qyr Converter");
}

void TConvertForm::FormActivate()
{
    // The conversion starts once the window is on screen, and once only: focus coming back
    // from the target picker activates the window again.
    if (activated_)
        return;
    activated_ = true;
    // Posted, not called, so that the activation event is finished before Drive opens its own
    // dialogs.
    os::PostMessage(owner_->Handle(), WM_STARTCONVERSION, 0, 0);
}

void TConvertForm::Dispatch(uint32_t message)
{
    if (message == WM_STARTCONVERSION)
        RunConversion();
}

void TConvertForm::RunConversion()
{
    // A creator that calls this before showing the window still gets the posted message on
    // activation; started_ makes that second call do nothing. The flag is set before Drive, whose
    // dialogs can let such a message in while it is running.
    if (started_ || ended_)
        return;
    started_ = true;
    QPointer<TConvertForm> self(this);
    const bool running = Drive();
    // Closing through done also frees whatever Drive had loaded before it gave up, so Drive can
    // return false at any step without cleaning up.
    if (self && !running)
        done(QDialog::Rejected);
}

// Returns true only when both calibrations are loaded, matched and listed. The self tests follow
// calls that can show a window, and they come before the next use of a member.
bool TConvertForm::Drive()
{
    namespace Flags = model::CalLoadFlags;
    QPointer<TConvertForm> self(this);
    std::string filterType;
    std::string filterVersion;
    if (!host_.ChooseSource(sourceFile_, filterType, filterVersion) || !self)
        return false;
    ConvertHost::Target target;
    if (!host_.ChooseTarget(this, filterType, filterVersion, target) || !self)
        return false;
    if (target.definitionFile.empty()) {
        os::ShowMessage(
            "Configuration file not found in registry for selected ECU type and version", "Error",
            MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }

    std::array<uint8_t, 256> header{};
    // The type takes bytes 0 to 7 and the version bytes 8 to 12, both cut to fit and padded with
    // zeros. Type "ABC" with version "12" fills bytes 0 to 2 and 8 to 9.
    std::copy_n(target.type.begin(), std::min<std::size_t>(target.type.size(), 8), header.begin());
    std::copy_n(target.version.begin(), std::min<std::size_t>(target.version.size(), 5),
                header.begin() + 8);
    if (!model::LoadEcuDefinitionFor(std::span<const uint8_t>(header.data(), 13), Flags::Current)) {
        os::ShowMessage("The initialisation file for the ECU type to which to convert could not "
                        "be opened. Check the initialisation file is correctly installed.",
                        "Error", MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    model::CreateCurrentImage();
    target_.SetHeader(header);
    EnableUserScalars(target_.Definition(), false);

    if (!model::LoadCalibrationFile(sourceFile_, Flags::Compare) || !self)
        return false;
    // Both sides need this: if only one had its user scalars off, the values passed across would
    // be in different units.
    EnableUserScalars(source_.Definition(), false);

    model::IniMap<model::Stdcom>* targetImage = target_.Image();
    const model::IniMap<model::Stdcom>* sourceImage = source_.Image();
    if (!targetImage || !sourceImage)
        return false;
    targetImage->SetNotes(sourceImage->Notes());
    // The memo has to be filled before the com code step, which appends its lines to it; setting
    // the text later would wipe them.
    NotesMemo->setPlainText(MemoText(targetImage->Notes()));
    for (int n = 0; n < sourceImage->StringCount(); ++n)
        targetImage->SetString(sourceImage->StringKey(n), sourceImage->StringValue(n));

    // Made only after both images are known to exist. Until then conversion_ is empty, and the
    // button handlers return without doing anything.
    conversion_.emplace(target_, source_);
    conversion_->MatchByName();
    // The question is asked only if name matching left source items over.
    if (conversion_->AnySourceLeft() &&
        os::ShowMessage("Do you wish to convert the remaining unassigned options, tables and "
                        "maps by com code?",
                        "Confirm", MsgIcon::Question, MsgButtons::YesNo, 0,
                        MsgAnswer::No) == MsgAnswer::Yes) {
        if (!self)
            return false;
        ConvertByComCode();
    }
    if (!self)
        return false;
    FillTargetList();
    FillSourceList();
    return true;
}

void TConvertForm::ConvertByComCode()
{
    if (!conversion_)
        return;
    for (const std::string& line : conversion_->ConvertByComCode())
        AddNotesLine(line);
}

void TConvertForm::AddNotesLine(const std::string& line)
{
    NotesMemo->appendPlainText(ui::ToQString(line));
}

void TConvertForm::FillTargetList()
{
    // Lines and widget rows are replaced together, so a row number picked in the list is an index
    // into targetLines_. Without a conversion both become empty.
    targetLines_ = conversion_ ? conversion_->TargetLines() : std::vector<ListLine>{};
    Fill(*ToList, targetLines_);
}

void TConvertForm::FillSourceList()
{
    sourceLines_ = conversion_ ? conversion_->SourceLines() : std::vector<ListLine>{};
    Fill(*FromList, sourceLines_);
}

void TConvertForm::AssignClick()
{
    const int toRow = ToList->currentRow();
    const int fromRow = FromList->currentRow();
    if (!conversion_ || toRow < 0 || toRow >= int(targetLines_.size()))
        return;
    // Copied, because the refill below replaces targetLines_.
    const ListLine target = targetLines_[std::size_t(toRow)];
    if (conversion_->Targets(target.kind).left == 0)
        return;
    if (AssignValue->isChecked()) {
        // Read whole by the item's own rules: a text that holds no value of the item as typed (no
        // number, a comma that is not the user's decimal separator, a value between its steps or
        // beyond its limits), or an empty box, assigns nothing and says why.
        const QPointer<TConvertForm> self(this);
        if (!conversion_->AssignText(target.kind, target.index, ui::FromQString(Value->text()))) {
            if (!self)
                return;
            Value->setFocus();
            Value->selectAll();
            return;
        }
    } else {
        // Assigning from the old calibration needs a source line as well, and both lines must be
        // of the same kind, since the assignment passes one kind for the two indexes.
        if (conversion_->Sources(target.kind).left == 0 || fromRow < 0 ||
            fromRow >= int(sourceLines_.size()))
            return;
        const ListLine& source = sourceLines_[std::size_t(fromRow)];
        if (source.kind != target.kind ||
            !conversion_->AssignCalibration(target.kind, target.index, source.index))
            return;
    }
    FillTargetList();
    FillSourceList();
    // The line after the assigned one takes its place.
    Reselect(*ToList, toRow);
    // Refilling has cleared both selections. In value mode no source line was used, so only the
    // target list gets its row back.
    if (AssignCalibration->isChecked())
        Reselect(*FromList, fromRow);
}

void TConvertForm::FinishButtonClick()
{
    model::IniMap<model::Stdcom>* image = target_.Image();
    if (!conversion_ || !image)
        return;
    QPointer<TConvertForm> self(this);
    // Must come before the save: the scalars were switched off for the conversion, and the user's
    // scalar settings are loaded on top of the enabled state.
    EnableUserScalars(target_.Definition(), true);
    model::LoadUserScalarSettings();
    // The report starts from the memo's current text, so edits made by the user are kept, and it
    // has to be in the image before the file is written.
    image->SetNotes(conversion_->Report(NotesOf(*NotesMemo)));
    host_.CalibrationChanged();
    if (host_.SaveCalibrationAs(ProposedSaveName(sourceFile_))) {
        if (self)
            done(QDialog::Accepted);
        return;
    }
    if (!self)
        return;
    // A cancelled save would lose every assignment made by hand: only the user discards them.
    if (os::ShowMessage("The converted calibration has not been saved. Discard it?",
                        model::MessageCaption(), MsgIcon::Question,
                        MsgButtons::YesNo) == MsgAnswer::Yes) {
        if (self)
            done(QDialog::Rejected);
        return;
    }
    // The user answered No and goes on assigning, so the target returns to base units as Drive had
    // left it.
    if (self && target_.Definition())
        EnableUserScalars(target_.Definition(), false);
}

void TConvertForm::done(int result)
{
    // The slots are freed before the base class ends the modal loop, so a caller coming back from
    // it finds Ended() true.
    FormClose();
    QDialog::done(result);
}

void TConvertForm::closeEvent(QCloseEvent* event)
{
    // The base class may in turn call done, which reaches FormClose a second time; ended_ makes
    // that harmless.
    FormClose();
    QDialog::closeEvent(event);
}

void TConvertForm::FormClose()
{
    if (ended_)
        return;
    // Set first, so that a repeated call stops at the test above and a late start message finds
    // RunConversion closed.
    ended_ = true;
    target_.SetHeader({});
    target_.Release();
    source_.Release();
    conversion_.reset();
    targetLines_.clear();
    sourceLines_.clear();
    // The lists are child widgets, deleted only by the base class destructor, so they can still be
    // cleared when this runs from the window's own destructor.
    if (ToList)
        ToList->clear();
    if (FromList)
        FromList->clear();
}

} // namespace qyr::compare
