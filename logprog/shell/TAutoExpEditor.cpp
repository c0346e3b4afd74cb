/*
 * Edits an auto export template: where the output goes, what it is called, which range is
 * exported, which export template is used and whether a program is run. LoadTemplate fills the
 * form from a file, and SaveTemplate checks the form and writes it back. The Saved flag links
 * editing to closing: user edits go through Changed, a successful load or save sets the flag, and
 * done asks about saving while it is false. The buttons and the window frame all close through
 * done, so the question can't be bypassed there.
 */
#include "logprog/shell/TAutoExpEditor.h"

#include "logprog/model/AutoExport.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::logshell {

namespace {

// File names are kept as encoded bytes in std::string and as Unicode in the edits. This and
// ToFileName convert between them and should be used in pairs, so that a name read from a template
// is written back the same way.
QString FromFileName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string ToFileName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

// Returns the widget with its own type, so that it can be created, named and stored in one
// expression. The name is what findChild looks for.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A description and a pattern, separated by a bar.
constexpr char AetFilter[] = "Auto Export Templates (*.aet)|*.aet";

} // namespace

// Builds the form, sets the defaults of a new template and then connects the signals. A new
// template starts unsaved, so closing the dialog straight away already brings up the question.
TAutoExpEditor::TAutoExpEditor(const logmodel::LogSettings& settings, QWidget* parent)
    : QDialog(parent), programDir_(settings.programDir), templatesDir_(settings.templatesDir)
{
    setObjectName("TAutoExpEditor");
    setWindowTitle("Auto Export Template Editor");

    auto* output = new QGroupBox("Output Folder", this);
    AbsDir = Named(new QRadioButton("Absolute", output), "AbsDir");
    AbsDirEdit = Named(new QLineEdit(output), "AbsDirEdit");
    OpFolderBrowse = Named(new QPushButton("Browse", output), "OpFolderBrowse");
    CreateOffSource = Named(new QRadioButton("Off Source", output), "CreateOffSource");
    OffSourceEdit = Named(new QLineEdit(output), "OffSourceEdit");
    auto* outputGrid = new QGridLayout(output);
    outputGrid->addWidget(AbsDir, 0, 0);
    outputGrid->addWidget(AbsDirEdit, 0, 1);
    outputGrid->addWidget(OpFolderBrowse, 0, 2);
    outputGrid->addWidget(CreateOffSource, 1, 0);
    outputGrid->addWidget(OffSourceEdit, 1, 1);

    auto* sources = new QGroupBox("Source Files", this);
    ExpFNameEdit = Named(new QLineEdit(sources), "ExpFNameEdit");
    ExpTemplateBrowse = Named(new QPushButton("Browse", sources), "ExpTemplateBrowse");
    RunProg = Named(new QCheckBox("Run Program", sources), "RunProg");
    RunProgEdit = Named(new QLineEdit(sources), "RunProgEdit");
    ProgBrowse = Named(new QPushButton("Browse", sources), "ProgBrowse");
    auto* sourceGrid = new QGridLayout(sources);
    sourceGrid->addWidget(new QLabel("Exp Template", sources), 0, 0);
    sourceGrid->addWidget(ExpFNameEdit, 0, 1);
    sourceGrid->addWidget(ExpTemplateBrowse, 0, 2);
    sourceGrid->addWidget(RunProg, 1, 0);
    sourceGrid->addWidget(RunProgEdit, 1, 1);
    sourceGrid->addWidget(ProgBrowse, 1, 2);

    ExportRange = Named(new QGroupBox("Export Range", this), "ExportRange");
    // These two need no button group: radio buttons with the same parent exclude each other by
    // default, and this box holds no others.
    CurrentZoom = Named(new QRadioButton("Current Zoom Range", ExportRange), "CurrentZoom");
    EntireRun = Named(new QRadioButton("Entire Run Time", ExportRange), "EntireRun");
    auto* rangeBox = new QVBoxLayout(ExportRange);
    rangeBox->addWidget(CurrentZoom);
    rangeBox->addWidget(EntireRun);

    auto* names = new QGroupBox("Output File Name", this);
    UseOriginal = Named(new QRadioButton("Use Original", names), "UseOriginal");
    UseThis = Named(new QRadioButton("Use", names), "UseThis");
    OutputFName = Named(new QLineEdit(names), "OutputFName");
    auto* nameGrid = new QGridLayout(names);
    nameGrid->addWidget(UseOriginal, 0, 0);
    nameGrid->addWidget(UseThis, 1, 0);
    nameGrid->addWidget(OutputFName, 1, 1);

    // Radio pairs in different groups of one box need their own exclusive groups.
    auto* folderPair = new QButtonGroup(this);
    folderPair->addButton(AbsDir);
    folderPair->addButton(CreateOffSource);
    auto* namePair = new QButtonGroup(this);
    namePair->addButton(UseOriginal);
    namePair->addButton(UseThis);

    SaveBtn = Named(new QPushButton("Save", this), "SaveBtn");
    CloseBtn = Named(new QPushButton("Close", this), "CloseBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CloseBtn);

    auto* lower = new QHBoxLayout;
    lower->addWidget(ExportRange);
    lower->addWidget(names);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(output);
    layout->addWidget(sources);
    layout->addLayout(lower);
    layout->addLayout(buttons);
    resize(520, 380);

    // FormCreate: a new template.
    AbsDir->setChecked(true);
    UseOriginal->setChecked(true);
    EntireRun->setChecked(true);
    Saved = false;

    // Every change the user makes leaves the template unsaved; typing chooses the edit's radio.
    for (QRadioButton* b : {AbsDir, CreateOffSource, UseOriginal, UseThis, CurrentZoom, EntireRun})
        connect(b, &QRadioButton::clicked, this, [this] { Changed(); });
    connect(RunProg, &QCheckBox::clicked, this, [this] { Changed(); });
    for (QLineEdit* e : {AbsDirEdit, ExpFNameEdit, RunProgEdit})
        connect(e, &QLineEdit::textEdited, this, [this] { Changed(); });
    // textEdited fires for typing but not for setText. LoadTemplate can therefore fill this edit
    // without switching the radio or marking the template as changed.
    connect(OffSourceEdit, &QLineEdit::textEdited, this, [this] {
        CreateOffSource->setChecked(true);
        Changed();
    });
    connect(OutputFName, &QLineEdit::textEdited, this, [this] {
        UseThis->setChecked(true);
        Changed();
    });
    connect(OpFolderBrowse, &QPushButton::clicked, this, [this] { OpFolderBrowseClick(); });
    connect(ExpTemplateBrowse, &QPushButton::clicked, this, [this] { ExpTemplateBrowseClick(); });
    connect(ProgBrowse, &QPushButton::clicked, this, [this] { ProgBrowseClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

// Reads the whole template before touching any widget, so a failed read leaves the form and Saved
// as they were, with the reason in loadError_.
bool TAutoExpEditor::LoadTemplate(const std::string& fileName)
{
    logmodel::AutoExportTemplate t;
    if (!logmodel::ReadAutoExportTemplate(fileName, t, &loadError_))
        return false;
    (t.entireRun ? EntireRun : CurrentZoom)->setChecked(true);
    // Optional fields carry the choice by their presence: a template with a program ticks the box,
    // and one without it clears both the box and the edit.
    RunProg->setChecked(t.program.has_value());
    RunProgEdit->setText(FromFileName(t.program.value_or("")));
    ExpFNameEdit->setText(FromFileName(t.exportTemplate.value_or("")));
    // Both edits are emptied first because a template holds a single folder. Otherwise the edit
    // not chosen would keep text from the template loaded before.
    AbsDirEdit->clear();
    OffSourceEdit->clear();
    if (t.absolute) {
        AbsDirEdit->setText(FromFileName(t.folder));
        AbsDir->setChecked(true);
    } else {
        OffSourceEdit->setText(FromFileName(t.folder));
        CreateOffSource->setChecked(true);
    }
    OutputFName->setText(FromFileName(t.outputName.value_or("")));
    (t.outputName ? UseThis : UseOriginal)->setChecked(true);
    // The setters above emit neither clicked nor textEdited, so no change is recorded and the form
    // counts as equal to the file.
    Saved = true;
    return true;
}

// Collects the form into a template, checking as it goes, and writes it last. A failed check or
// write shows its reason and returns false without setting Saved, and a failed check leaves the
// file unwritten. Text beside an option that isn't chosen is left out of the template.
bool TAutoExpEditor::SaveTemplate(const std::string& fileName)
{
    logmodel::AutoExportTemplate t;
    t.entireRun = EntireRun->isChecked();
    if (RunProg->isChecked()) {
        const std::string program = ToFileName(RunProgEdit->text());
        // The error can be ignored because is_regular_file returns false on failure, which is then
        // reported as a program that could not be found.
        std::error_code ignored;
        if (program.empty() || !std::filesystem::is_regular_file(program, ignored)) {
            logmodel::ErrorBox("Could not find " + program + " Template has not been saved.");
            return false;
        }
        t.program = program;
    }
    if (AbsDir->isChecked()) {
        t.absolute = true;
        t.folder = ToFileName(AbsDirEdit->text());
    } else {
        // A folder off the source begins with a backslash, added here when missing: "Exports"
        // becomes "\Exports", while "\Exports" and an empty edit stay as they are. The edit is
        // changed too, so the form shows what is stored.
        if (!OffSourceEdit->text().isEmpty() && !OffSourceEdit->text().startsWith(u'\\'))
            OffSourceEdit->setText(u'\\' + OffSourceEdit->text());
        t.folder = ToFileName(OffSourceEdit->text());
    }
    if (UseThis->isChecked()) {
        if (OutputFName->text().isEmpty()) {
            logmodel::ErrorBox("No Use This output name has been specified");
            return false;
        }
        t.outputName = ToFileName(OutputFName->text());
    }
    // An empty edit is allowed and leaves the template without an export template.
    if (!ExpFNameEdit->text().isEmpty()) {
        const std::string path = ToFileName(ExpFNameEdit->text());
        // The template's own channels list is passed to the check, so whatever it puts there is
        // written along with the path.
        switch (logmodel::CheckExportTemplate(path, t.channels)) {
        case logmodel::ExportTemplateCheck::Missing:
            logmodel::ErrorBox("Export Template " + path + " does not exist");
            return false;
        case logmodel::ExportTemplateCheck::NotTemplate:
            logmodel::ErrorBox(path + " is not an export template");
            return false;
        case logmodel::ExportTemplateCheck::ReadError:
            logmodel::ErrorBox("Error reading template file " + path);
            return false;
        case logmodel::ExportTemplateCheck::Ok:
            break;
        }
        t.exportTemplate = path;
    }
    std::string error;
    if (!logmodel::WriteAutoExportTemplate(fileName, t, error)) {
        logmodel::ErrorBox(error);
        return false;
    }
    Saved = true;
    return true;
}

// Starts in the program folder. Cancelling changes nothing.
void TAutoExpEditor::OpFolderBrowseClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Folder);
    dialog.SetTitle("Select Output Folder");
    dialog.SetFolder(FromFileName(programDir_));
    if (!dialog.Execute(this))
        return;
    AbsDirEdit->setText(dialog.FileName());
    // The radio and the change are set by hand, because setText doesn't emit the signal that
    // typing does.
    AbsDir->setChecked(true);
    Changed();
}

// Checks the chosen file before accepting it, so a file that fails leaves the earlier path in
// place. SaveTemplate checks again, since the path can also be typed and the file can change in
// between.
void TAutoExpEditor::ExpTemplateBrowseClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle("Select Export Template");
    dialog.SetFilter("Templates (*.dgt)|*.dgt");
    dialog.SetFolder(FromFileName(templatesDir_));
    if (!dialog.Execute(this))
        return;
    const std::string path = ToFileName(dialog.FileName());
    // Needed for the call alone; SaveTemplate obtains the channels itself when it repeats the
    // check.
    std::vector<std::string> names;
    switch (logmodel::CheckExportTemplate(path, names)) {
    case logmodel::ExportTemplateCheck::Missing:
        logmodel::ErrorBox(path + " does not exist");
        return;
    case logmodel::ExportTemplateCheck::NotTemplate:
        logmodel::ErrorBox(path + " is not an export template");
        return;
    case logmodel::ExportTemplateCheck::ReadError:
        logmodel::ErrorBox("Error accessing " + path);
        return;
    case logmodel::ExportTemplateCheck::Ok:
        break;
    }
    ExpFNameEdit->setText(dialog.FileName());
    Changed();
}

void TAutoExpEditor::ProgBrowseClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle("Select program to run");
    // Programs here carry no extension; the filter shows every file.
    dialog.SetFilter("Programs (*)|*");
    dialog.SetFolder(QStringLiteral("/"));
    if (!dialog.Execute(this))
        return;
    const std::string path = ToFileName(dialog.FileName());
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        logmodel::ErrorBox(path + " does not exist");
        return;
    }
    RunProgEdit->setText(dialog.FileName());
    // Choosing a program also ticks the box, without which SaveTemplate would leave the program
    // out.
    RunProg->setChecked(true);
    Changed();
}

// Returns true when the template was really written. A cancelled file dialog and a failed
// SaveTemplate both give false, which FormCloseQuery uses to keep the editor open.
bool TAutoExpEditor::SaveBtnClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle("Save this export template");
    dialog.SetFilter(AetFilter);
    dialog.SetDefaultExtension("aet");
    dialog.SetFolder(FromFileName(templatesDir_));
    if (!dialog.Execute(this))
        return false;
    return SaveTemplate(ToFileName(dialog.FileName()));
}

void TAutoExpEditor::CloseBtnClick()
{
    done(ui::mrOk);
}

// Says whether the editor may close. A saved template passes without a question; after a Yes, the
// outcome of the save decides.
bool TAutoExpEditor::FormCloseQuery()
{
    if (Saved)
        return true;
    const os::MsgAnswer answer =
        os::ShowMessage("The template has not been saved. Save it now?", "Confirm",
                        os::MsgIcon::Question, os::MsgButtons::YesNoCancel);
    if (answer != os::MsgAnswer::Yes)
        return true;
    QPointer<TAutoExpEditor> self(this);
    const bool saved = SaveBtnClick();
    return self && saved;
}

// Every close that reaches QDialog::done passes here first, including Escape, which QDialog turns
// into reject and so into done.
void TAutoExpEditor::done(int result)
{
    // The question and the file dialog run their own event loops, so another close request can
    // arrive while they are open. It is dropped here instead of asking a second time.
    if (closing_)
        return;
    closing_ = true;
    const bool canClose = FormCloseQuery();
    closing_ = false;
    if (canClose)
        QDialog::done(result);
}

void TAutoExpEditor::closeEvent(QCloseEvent* event)
{
    // The event is refused and done decides instead. Accepting it would close the window even when
    // the user's save had failed or been cancelled.
    event->ignore();
    done(ui::mrOk);
}

} // namespace qyr::logshell
