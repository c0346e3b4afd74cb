/*
 * Runs the vehicle wizard as a dialog: the constructor builds the controls and opens the
 * configuration file, and VehicleWizard, working on that file, decides each step. Next and Back
 * call the wizard, then ShowView copies its whole view into the controls, so the only thing read
 * back from them is the combo's current row. fileOpen_ stays false when the file is missing or
 * cannot be opened; the dialog then shows with Next and Back disabled and closes without a
 * question. The last Next fills the three result paths before the dialog ends with OK.
 */
#include "calprog/setup/TConfigWizard.h"

#include "calprog/setup/TWizardForm.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace qyr::setup {

namespace {

template <class W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TConfigWizard::TConfigWizard(QWidget* owner, link::MainWindowServices* linkHost) : QDialog(owner)
{
    setObjectName(QStringLiteral("ConfigWizard"));
    setWindowTitle(QStringLiteral("Vehicle Configuration Wizard"));
    BuildControls();

    // FormCreate: the file stays open as the library's default session while the window lives.
    folder_ = SetupProgramFolder(linkHost);
    const std::string path = folder_ + VehicleConfigFolder + VehicleConfigFileName;
    // With the error code the test does not throw; a path that cannot be examined counts as a
    // missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        os::ShowMessage("Could not find Qyr configuration file. Contact Qyr for assistance",
                        model::MessageCaption(), os::MsgIcon::Error);
        return;
    }
    try {
        library_ = std::make_unique<model::DLLInterface>();
    } catch (const model::DLLErr&) {
        return; // the binding said why
    }
    bool opened = false;
    {
        model::DLLInterface::QuietScope quiet;
        opened = library_->OpenSession(path, &session_);
    }
    if (!opened) {
        os::ShowMessage("Error opening Qyr configuration file. Contact Qyr for assistance",
                        model::MessageCaption(), os::MsgIcon::Error);
        return;
    }
    library_->SetDefaultSession(session_);
    fileOpen_ = true;
    // Built only once the session is open; until here wizard_ has no file, and FormShow leaves it
    // untouched.
    file_ = std::make_unique<VehicleConfigFile>(*library_, session_);
    wizard_ = VehicleWizard(file_.get());
}

TConfigWizard::~TConfigWizard()
{
    // FormDestroy
    if (library_ && session_ >= 0) {
        // The session has to be closed while library_ still exists, which it does here: members go
        // only after this body has run.
        model::DLLInterface::QuietScope quiet;
        library_->CloseSession(session_);
    }
}

void TConfigWizard::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    MessageLabel = Named(new QLabel(this), "MessageLabel");
    MessageLabel->setWordWrap(true);
    MessageLabel->setMinimumHeight(90);
    MessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(MessageLabel);

    auto* choice = new QHBoxLayout;
    ComboLabel = Named(new QLabel(QStringLiteral("Manufacturer:"), this), "ComboLabel");
    ComboBox = Named(new QComboBox(this), "ComboBox");
    ComboBox->setMinimumWidth(200);
    choice->addWidget(ComboLabel);
    // The list sits 10 pixels right of its label.
    choice->addSpacing(10);
    choice->addWidget(ComboBox, 1);
    layout->addLayout(choice);
    // Hidden until a view asks for a choice; ShowView sets both together.
    ComboLabel->hide();
    ComboBox->hide();

    auto* progress = Named(new QGroupBox(QStringLiteral("Progress"), this), "ProgressGroup");
    auto* progressLayout = new QVBoxLayout(progress);
    ManufacturerLabel =
        Named(new QLabel(QStringLiteral("Manufacturer: "), progress), "ManufacturerLabel");
    ModelLabel = Named(new QLabel(QStringLiteral("Model: "), progress), "ModelLabel");
    YearLabel = Named(new QLabel(QStringLiteral("Year: "), progress), "YearLabel");
    TransLabel = Named(new QLabel(QStringLiteral("Transmission: "), progress), "TransLabel");
    for (QLabel* label : {ManufacturerLabel, ModelLabel, YearLabel, TransLabel}) {
        label->setEnabled(false);
        progressLayout->addWidget(label);
    }
    layout->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BackBtn = Named(new QPushButton(QStringLiteral("<< Back"), this), "BackBtn");
    NextBtn = Named(new QPushButton(QStringLiteral("Next >>"), this), "NextBtn");
    CancelBtn = Named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn");
    // Both stay off until the first ShowView, which is not reached when the file did not open.
    BackBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    NextBtn->setDefault(true);
    buttons->addWidget(BackBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    resize(440, 330);

    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { BackBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

void TConfigWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event; the flag keeps the wizard from
    // starting over.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TConfigWizard::FormShow()
{
    if (!fileOpen_)
        return;
    wizard_.Show();
    ShowView();
}

void TConfigWizard::ShowView()
{
    const VehicleWizardView& view = wizard_.View();
    MessageLabel->setText(ui::ToQString(view.message));
    ComboLabel->setText(ui::ToQString(view.comboLabel));
    {
        // Refilling can change the current index several times; none of these changes is reported.
        const QSignalBlocker quiet(ComboBox);
        ComboBox->clear();
        for (const VehicleChoice& choice : view.choices)
            ComboBox->addItem(ui::ToQString(choice.name), choice.position);
        // An empty list has no row to select, so the index is -1.
        ComboBox->setCurrentIndex(view.choices.empty() ? -1 : 0);
    }
    ComboLabel->setVisible(view.comboShown);
    ComboBox->setVisible(view.comboShown);
    NextBtn->setText(ui::ToQString(view.nextText));
    NextBtn->setEnabled(view.nextEnabled);
    BackBtn->setEnabled(view.backEnabled);
    // The order ties entry i of view.progress to its label: 0 is the manufacturer, 3 the
    // transmission.
    QLabel* labels[4] = {ManufacturerLabel, ModelLabel, YearLabel, TransLabel};
    for (std::size_t i = 0; i < 4; ++i) {
        labels[i]->setText(ui::ToQString(view.progress[i]));
        labels[i]->setEnabled(view.progressEnabled[i]);
    }
}

void TConfigWizard::NextBtnClick()
{
    // The handler is public and can be called without a click, so the button's state is tested
    // here too.
    if (!fileOpen_ || !NextBtn->isEnabled())
        return;
    // Until the wizard is done, Next passes on the row number of the combo, not the position kept
    // as item data; the rows follow the order of view.choices.
    if (!wizard_.Done()) {
        wizard_.Next(ComboBox->currentIndex());
        ShowView();
        return;
    }
    const VehicleWizard::Finish finish = wizard_.Finishing(folder_);
    // A failed finish ends the dialog as cancelled and leaves the three paths empty.
    if (!finish.ok) {
        os::ShowMessage(finish.error, model::MessageCaption(), os::MsgIcon::Error);
        done(ui::mrCancel);
        return;
    }
    FirmwarePath = finish.firmwarePath;
    DefinitionPath = finish.definitionPath;
    CalibrationPath = finish.calibrationPath;
    done(ui::mrOk);
}

void TConfigWizard::BackBtnClick()
{
    if (!BackBtn->isEnabled())
        return;
    wizard_.Back();
    ShowView();
}

void TConfigWizard::CancelBtnClick()
{
    if (FormCloseQuery())
        done(ui::mrCancel);
}

bool TConfigWizard::FormCloseQuery()
{
    // With no file open or the last step reached there is no choosing to break off, so neither
    // case asks.
    if (!fileOpen_ || wizard_.Done())
        return true;
    return os::ShowMessage("Cancel ECU setup?", model::MessageCaption(), os::MsgIcon::Question,
                           os::MsgButtons::YesNo) == os::MsgAnswer::Yes;
}

void TConfigWizard::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Escape at once, without the question.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConfigWizard::closeEvent(QCloseEvent* event)
{
    // A hidden window closes without asking. After a yes, QDialog's own handler rejects the
    // dialog, so the result is a cancel.
    if (isVisible() && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace qyr::setup
