/*
 * Converts a calibration of one ECU into one of another by applying a stored template, or hands
 * the same two slots to the manual converter. Construction builds the widgets and then reads the
 * templates, so list rows and templates_ entries share one index. A conversion loads the target
 * definition and an image into the current slot and the source into the compare slot, applies the
 * template, asks for a save and empties both slots. Some of these steps open other windows, during
 * which this dialog can be destroyed; a QPointer tells whether it still exists.
 */
#include "calprog/compare/TConvFrontForm.h"

#include "calprog/compare/TConvertForm.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <span>
#include <stdexcept>

namespace qyr::compare {

namespace {

using os::MsgAnswer;
using os::MsgButtons;
using os::MsgIcon;

// The notes the conversion leaves: the source notes, a line per failed expression, and the
// conversion line glued to the last line as the notes have always had it.
std::string ConvertedNotes(std::string notes, const std::vector<std::string>& failures,
                           const std::string& templateFile)
{
    // Puts each failure on a line of its own: notes "a" with failures "x" and "y" become
    // "a\r\nx\r\ny\r\n" before the conversion sentence. With no failures nothing is inserted, so
    // "a" runs straight into that sentence.
    for (const std::string& failure : failures) {
        if (!notes.empty() && !notes.ends_with("\r\n"))
            notes += "\r\n";
        notes += failure + "\r\n";
    }
    return notes + "Calibration automatically converted using template file '" + templateFile + "'";
}

} // namespace

TConvFrontForm::TConvFrontForm(ConvertHost& host, model::CalibrationRef target,
                               model::CalibrationRef source, QWidget* owner)
    : QDialog(owner), host_(host), target_(target), source_(source)
{
    // The widgets have to exist before the templates are listed. With no template file at all,
    // ListTemplates runs the manual converter, so this constructor then returns only after that
    // whole conversion has ended.
    Build();
    ListTemplates();
}

TConvFrontForm::~TConvFrontForm() = default;

void TConvFrontForm::Build()
{
    setObjectName("ConvFrontForm");
    setWindowTitle("Calibration Conversion");
    setMinimumSize(260, 294);

    auto* automatic = new QGroupBox("Automatic Conversion", this);
    AutoLB = new QListWidget(automatic);
    AutoLB->setObjectName("AutoLB");
    NoRoutines = new QLabel("No Routines Found!", automatic);
    NoRoutines->setObjectName("NoRoutines");
    NoRoutines->setAlignment(Qt::AlignCenter);
    NoRoutines->setStyleSheet("color: red;");
    // Shows one of its two pages at a time: the list, added first, until ListTemplates switches to
    // the label. It has no parent until addLayout below hands it to the group box's layout.
    listArea_ = new QStackedLayout;
    auto* listArea = listArea_;
    listArea->addWidget(AutoLB);
    listArea->addWidget(NoRoutines);
    auto* autoText = new QLabel("Select the conversion type from the list box on the left to "
                                "perform an automatic conversion",
                                automatic);
    autoText->setWordWrap(true);
    AutoOk = new QPushButton("Ok", automatic);
    AutoOk->setObjectName("AutoOk");
    auto* autoSide = new QVBoxLayout;
    autoSide->addWidget(autoText);
    autoSide->addStretch();
    autoSide->addWidget(AutoOk);
    auto* autoLayout = new QHBoxLayout(automatic);
    autoLayout->addLayout(listArea, 2);
    autoLayout->addLayout(autoSide, 1);

    auto* manual = new QGroupBox("Manual Conversion", this);
    auto* manualText = new QLabel("If the conversion type you require is not listed but you "
                                  "still wish to perform a conversion, click Ok to perform a "
                                  "manual conversion",
                                  manual);
    manualText->setWordWrap(true);
    ManOk = new QPushButton("Ok", manual);
    ManOk->setObjectName("ManOk");
    auto* manualLayout = new QHBoxLayout(manual);
    manualLayout->addWidget(manualText, 1);
    manualLayout->addWidget(ManOk, 0, Qt::AlignBottom);

    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Cancel);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(automatic, 2);
    outer->addWidget(manual, 1);
    outer->addLayout(buttons);

    connect(AutoOk, &QPushButton::clicked, this, [this] { AutoOkClick(); });
    connect(AutoLB, &QListWidget::itemDoubleClicked, this, [this] { AutoLBDblClick(); });
    connect(ManOk, &QPushButton::clicked, this, [this] { ManOkClick(); });
    // Escape rejects the dialog, as Cancel does.
    connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TConvFrontForm::ListTemplates()
{
    const auto files = ConversionTemplateFiles(ConversionFolder());
    if (files.empty()) {
        AutoLB->hide();
        RunManualConverter();
        ManualDone = true;
        return;
    }
    for (const std::string& file : files) {
        ConversionTemplate listed;
        bool read = false;
        const std::string unreadable = os::ReadProblem(file);
        try {
            // Read with false here, before this window has loaded any definition; Convert reads
            // the chosen file again with true once both images exist.
            read = unreadable.empty() && ReadConversionTemplate(file, listed, false);
        } catch (const model::DLLErr&) {
            // The library could not be loaded: the binding has said so.
            return;
        }
        if (!read) {
            os::ShowMessage(os::TextFileAndReason(BadConversionTemplate, file, unreadable),
                            model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
            // One refused file does not end the listing. It gets neither a row nor an entry, so
            // the two stay in step.
            continue;
        }
        // The row and its entry are added together, which is what lets AutoOkClick use the row
        // number as an index. The caption is taken before the move gives the contents of listed
        // away.
        AutoLB->addItem(ui::ToQString(listed.Caption()));
        templates_.push_back(std::move(listed));
    }
    if (templates_.empty()) {
        // Every file was refused: say so where the list would be.
        listArea_->setCurrentWidget(NoRoutines);
        AutoOk->setEnabled(false);
    } else {
        // Ok needs a selected row, so the first one is selected from the start.
        AutoLB->setCurrentRow(0);
    }
}

void TConvFrontForm::RunManualConverter()
{
    try {
        // The converter lives only for this block; its destructor frees both slots if closing it
        // has not done so already.
        TConvertForm converter(host_, target_, source_, this);
        // Source and target are chosen before the window is modal, so a cancel never shows an
        // empty converter.
        converter.RunConversion();
        // A cancel or failure inside RunConversion has already closed the converter, and a closed
        // one must not be run modally.
        if (!converter.Ended())
            ui::ExecModal(converter);
    } catch (const std::runtime_error&) {
        // No ECU installed: the converter has said so.
    }
}

// Closes the front window with Accepted however the manual converter ended, even after a cancel.
// The converter runs its own event loop, hence the check that this window survived it.
void TConvFrontForm::ManOkClick()
{
    QPointer<TConvFrontForm> self(this);
    RunManualConverter();
    if (self)
        done(QDialog::Accepted);
}

void TConvFrontForm::CancelClick()
{
    done(QDialog::Rejected);
}

void TConvFrontForm::AutoOkClick()
{
    const int row = AutoLB->currentRow();
    // A row can be current without being selected, for instance after Ctrl+click has deselected
    // it, so both are tested. An empty list gives row -1.
    if (row < 0 || row >= int(templates_.size()) || !AutoLB->currentItem() ||
        !AutoLB->currentItem()->isSelected())
        return;
    QPointer<TConvFrontForm> self(this);
    // A copy, because Convert keeps using it while other windows run, and templates_ goes if this
    // dialog is destroyed meanwhile.
    const ConversionTemplate listed = templates_[std::size_t(row)];
    // True means finished, with the outcome already stored by setResult; done passes that value on
    // while closing. After false the dialog stays open, or no longer exists.
    if (Convert(listed) && self)
        done(result());
}

bool TConvFrontForm::Convert(const ConversionTemplate& listed)
{
    namespace Flags = model::CalLoadFlags;
    QPointer<TConvFrontForm> self(this);
    std::string sourceFile;
    // A cancel here closes the dialog before either slot has been touched.
    if (!host_.ChooseCalibrationOf(listed.FromIdentity(), sourceFile)) {
        setResult(QDialog::Rejected);
        return true;
    }
    if (!self)
        return false;

    // Only the first 13 bytes go to the loader, 8 of ECU type and then 5 of version; what the
    // identity does not fill stays zero.
    std::array<uint8_t, 256> header{};
    const std::string to = listed.ToIdentity();
    std::copy(to.begin(), to.end(), header.begin());
    // A target that is not installed has been reported by the loader; the user may choose
    // another template.
    if (!model::LoadEcuDefinitionFor(std::span<const uint8_t>(header.data(), 13), Flags::Current))
        return false;
    model::CreateCurrentImage();
    target_.SetHeader(header);

    if (!model::LoadCalibrationFile(sourceFile, Flags::Compare) || !self) {
        FreeSlots();
        setResult(QDialog::Rejected);
        return true;
    }
    // The entries name items by index: a calibration of another version would be converted
    // into nonsense without a word.
    const auto* sourceDef = source_.Definition();
    if (!listed.ConvertsFrom(*sourceDef)) {
        os::ShowMessage("This template converts from '" + listed.FromText() +
                            "'; the chosen calibration is '" + EcuText(*sourceDef) + "'.",
                        model::MessageCaption(), MsgIcon::Warning, MsgButtons::Ok);
        FreeSlots();
        setResult(QDialog::Rejected);
        return true;
    }

    model::IniMap<model::Stdcom>* target = target_.Image();
    const model::IniMap<model::Stdcom>* source = source_.Image();
    ConversionTemplate conversion;
    bool read = false;
    try {
        // Both images must exist before this second read. A missing image, a refused template and
        // a library that fails to load all leave read false and share the exit below.
        read = target && source && ReadConversionTemplate(listed.fileName, conversion, true);
    } catch (const model::DLLErr&) {
        // The binding has said the library is missing.
    }
    if (!read) {
        os::ShowMessage(os::TextFileAndReason(BadConversionTemplate, listed.fileName),
                        model::MessageCaption(), MsgIcon::Error, MsgButtons::Ok);
        FreeSlots();
        setResult(QDialog::Rejected);
        return true;
    }
    // Failed expressions do not stop the conversion: they come back as text and end up in the
    // target's notes, after those of the source.
    const auto failures =
        ApplyConversionTemplate(conversion, *target_.Definition(), *target, *sourceDef, *source);
    target->SetNotes(ConvertedNotes(source->Notes(), failures, listed.fileName));
    host_.CalibrationChanged();

    // A cancelled save would lose the conversion: only the user discards it.
    const std::string name = ProposedSaveName(sourceFile);
    // Answering No opens the save dialog again. The loop ends when the file is written, when the
    // user answers Yes, or when the window is gone; self is tested before the question so that
    // none is asked for a destroyed window.
    while (self && !host_.SaveCalibrationAs(name)) {
        if (!self || os::ShowMessage("The converted calibration has not been saved. Discard it?",
                                     model::MessageCaption(), MsgIcon::Question,
                                     MsgButtons::YesNo) == MsgAnswer::Yes)
            break;
    }
    if (!self)
        return false;
    // The slots are emptied only after the save loop, because the converted image lives in the
    // current slot until then.
    FreeSlots();
    setResult(QDialog::Accepted);
    return true;
}

// Once loading has begun, Convert calls this before each return of true. Image and definition
// pointers taken from either slot must not be used afterwards.
void TConvFrontForm::FreeSlots()
{
    target_.SetHeader({});
    target_.Release();
    source_.Release();
}

} // namespace qyr::compare
