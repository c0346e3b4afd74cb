/*
 * Holds two windows for logger cards. EraseCard drives a TEraseCard from the step callback of a
 * synchronous erase, pumping events so that the window keeps painting, and then reports the
 * outcome. TFCForm formats an SRAM card: Prepare must succeed first, as it opens the driver and
 * detects the size, after which the user may pick another size and format. The driver stays open
 * from Prepare until a failed call, a close or the end of the dialog, whichever comes first.
 */
#include "logprog/shell/LoggerCardWindows.h"

#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qyr::logshell {

TEraseCard::TEraseCard(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("EraseCard"));
    setWindowTitle(QStringLiteral("Card Eraser"));
    resize(300, 120);
    auto* layout = new QVBoxLayout(this);
    whappenin_ = new QLabel(QStringLiteral("Checking Card"), this);
    whappenin_->setObjectName(QStringLiteral("Whappenin"));
    // The delete-file animation: a still picture here, the bar shows the motion.
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("Progress"));
    progress_->setPixmap(style()->standardIcon(QStyle::SP_TrashIcon).pixmap(32, 32));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    // The erase steps report percentages, which EraseCard sets on the bar unscaled.
    progressBar_->setRange(0, 100);
    layout->addWidget(whappenin_);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(progressBar_);
}

// Blocks until the erase is over. A file that could not be opened gives an error box, bad bytes
// give a warning, and a faultless run gives an information box: an outcome with 3 bad bytes warns
// and returns false.
bool EraseCard(TEraseCard& window, const std::string& fileName)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const logmodel::EraseOutcome outcome =
        logmodel::EraseCardFile(fileName, [&window](const logmodel::EraseStep& step) {
            // A step may carry a label, a percentage or both; whatever it lacks keeps its last
            // shown value.
            if (!step.label.empty())
                window.Whappenin()->setText(QString::fromStdString(step.label));
            if (step.percent)
                window.ProgressBar()->setValue(*step.percent);
            // The erase runs on the thread that paints the window, so without this call the label
            // and bar would not be redrawn until it ended.
            QApplication::processEvents();
        });
    // Balances the override set above, before a box opens, so that the user answers it with a
    // normal cursor.
    QGuiApplication::restoreOverrideCursor();
    const std::string text = logmodel::EraseOutcomeText(outcome);
    if (!outcome.opened)
        logmodel::ErrorBox(text);
    else if (outcome.badBytes > 0)
        logmodel::WarningBox(text);
    else
        os::ShowMessage(text, "Information", os::MsgIcon::Information);
    return outcome.opened && outcome.badBytes == 0;
}

TFCForm::TFCForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FCForm"));
    setWindowTitle(QStringLiteral("FormatCard"));
    resize(360, 170);
    auto* layout = new QVBoxLayout(this);
    auto* warning = new QLabel(QStringLiteral("Formatting Card Will Erase All Data On It!"), this);
    warning->setObjectName(QStringLiteral("WarningLabel"));
    warning->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    formatMsg_ = new QLabel(this);
    formatMsg_->setObjectName(QStringLiteral("FormatMsg"));
    formatMsg_->setWordWrap(true);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Format to"), this));
    sizeCombo_ = new QComboBox(this);
    sizeCombo_->setObjectName(QStringLiteral("SizeCombo"));
    // Sizes are added in code order from 0, so a row's index is its size code. Prepare and
    // SizeComboChange both rely on that; sorting or filtering the list would format to the wrong
    // size.
    for (int code = 0; code < logmodel::SramSizeCount; ++code)
        sizeCombo_->addItem(QString::fromStdString(logmodel::SramSizeText(code)));
    sizeRow->addWidget(sizeCombo_);
    sizeRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    formatBtn_ = new QPushButton(QStringLiteral("Format"), this);
    formatBtn_->setObjectName(QStringLiteral("FormatBtn"));
    formatBtn_->setDefault(true);
    cancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    helpBtn_ = new QPushButton(QStringLiteral("Help"), this);
    helpBtn_->setObjectName(QStringLiteral("HelpBtn"));
    buttons->addStretch(1);
    buttons->addWidget(formatBtn_);
    buttons->addWidget(cancelBtn_);
    buttons->addWidget(helpBtn_);
    layout->addWidget(warning);
    layout->addWidget(formatMsg_);
    layout->addLayout(sizeRow);
    layout->addLayout(buttons);
    // Connected after the list is filled, because adding the first item moves the current index
    // from -1 to 0 and would already call the handler.
    connect(sizeCombo_, &QComboBox::currentIndexChanged, this, &TFCForm::SizeComboChange);
    connect(formatBtn_, &QPushButton::clicked, this, &TFCForm::FormatBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    connect(helpBtn_, &QPushButton::clicked, this, &TFCForm::HelpBtnClick);
}

// Covers a window that was prepared but destroyed without being run.
TFCForm::~TFCForm()
{
    CloseDriver();
}

bool TFCForm::Prepare(int slot)
{
    slot_ = slot;
    if (!logmodel::OpenSramDriver(driver_)) {
        logmodel::ErrorBox("Failed to load ZELKSRAM.vxd");
        return false;
    }
    int code = 0;
    uint32_t error = 0;
    if (!logmodel::SramGetCardSize(driver_, slot, code, error)) {
        // The driver is released before the box opens, so it is not held while the user reads the
        // message.
        CloseDriver();
        logmodel::ErrorBox(logmodel::SramErrorText(error));
        return false;
    }
    // chosen_ is set directly because the combo signals only a change of index: for code 0 the
    // list already stands at row 0 and SizeComboChange would not run.
    detected_ = chosen_ = code;
    sizeCombo_->setCurrentIndex(code);
    formatMsg_->setText(QString::fromStdString(
        "Card in slot " + std::to_string(slot) + " is apparently " + logmodel::SramSizeText(code) +
        ". If this card size is not correct, select the correct card size below."));
    return true;
}

void TFCForm::SizeComboChange()
{
    chosen_ = sizeCombo_->currentIndex();
}

void TFCForm::FormatBtnClick()
{
    uint32_t error = 0;
    if (!logmodel::SramFormatCard(driver_, slot_, chosen_, error)) {
        // The window stays open after a failure, but its driver is gone, so another try needs a
        // new Prepare.
        CloseDriver();
        logmodel::ErrorBox(logmodel::SramErrorText(error));
        // Without the driver the window is only good for closing.
        formatBtn_->setEnabled(false);
        return;
    }
    const std::string size = logmodel::SramSizeText(chosen_);
    // Formatting to the detected size needs no more than a notice. With code 1 detected and code 2
    // chosen, the user is told to re-insert the card so that Windows sees the new size.
    if (chosen_ == detected_)
        os::ShowMessage("Card has been formatted to " + size, "Information",
                        os::MsgIcon::Information);
    else
        logmodel::WarningBox("Card has been formatted to " + size +
                             ". This is different to the size detected by windows. \r"
                             "For windows to recognise the new card size, remove then "
                             "re-insert the card.");
    done(ui::mrOk);
}

void TFCForm::HelpBtnClick()
{
    ui::RunHelp(QStringLiteral("QyrLog"),
                ui::JumpMacro(QStringLiteral("QyrLog"), QStringLiteral("IDH_FORMATCARD")));
}

// Assigning an empty driver drops the old one. It may be called repeatedly, which matters because
// closing the window can pass through closeEvent, done and the destructor in turn.
void TFCForm::CloseDriver()
{
    driver_ = {};
}

void TFCForm::closeEvent(QCloseEvent* event)
{
    CloseDriver();
    QDialog::closeEvent(event);
}

// Accepting, cancelling and rejecting the dialog end here, so the driver is released before the
// modal loop returns to its caller.
void TFCForm::done(int result)
{
    CloseDriver();
    QDialog::done(result);
}

} // namespace qyr::logshell
