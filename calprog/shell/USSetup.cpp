/*
 * The dialog leads from an ECU type to a scalar and then to one of its unit choices, with
 * UnitPreferences doing the work on the settings store. LoadScalars must run first: it replaces
 * the preferences, fills the combo box and calls USComboChange, which fills the list. A click on
 * the list goes to the store through Choose, while Apply and OK load the stored settings and
 * refresh the views.
 */
#include "calprog/shell/USSetup.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace qyr::shell {

namespace {

// The icon, the close button and the margins of a title bar.
constexpr int TitleBarButtonsWidth = 110;

} // namespace

// preferences_ is made here already, so the handlers and Preferences() have an object to work on
// before LoadScalars replaces it.
TUSSetup::TUSSetup(model::CalibrationRef calibration, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      calibration_(calibration), preferences_(std::make_unique<UnitPreferences>(std::string()))
{
    setObjectName("USSetup");
    setWindowTitle("Unit Preferences");

    auto* top = new QVBoxLayout;
    auto* prompt = new QLabel("User Selectable Units for:", this);
    USCombo = new QComboBox(this);
    USCombo->setObjectName("USCombo");
    top->addWidget(prompt);
    top->addWidget(USCombo);

    UnitsBox = new QGroupBox("Units", this);
    UnitsBox->setObjectName("UnitsBox");
    USList = new QListWidget(UnitsBox);
    USList->setObjectName("USList");
    NoUnitsLabel = new QLabel("No Unit Selection Available", UnitsBox);
    NoUnitsLabel->setObjectName("NoUnitsLabel");
    NoUnitsLabel->setStyleSheet("color: red;");
    NoUnitsLabel->setAlignment(Qt::AlignCenter);
    NoUnitsLabel->setWordWrap(true);
    // The label lies behind the list: it is seen only while the list is hidden.
    auto* stack = new QStackedLayout(UnitsBox);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(USList);
    stack->addWidget(NoUnitsLabel);
    USList->raise();

    ApplyButton = new QPushButton("&Apply", this);
    ApplyButton->setObjectName("ApplyButton");
    OKBtn = new QPushButton("&OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ApplyButton);
    bottom->addWidget(OKBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(UnitsBox, 1);
    layout->addLayout(bottom);
    // Wide enough for its caption in the title bar, whose font the window manager picks (a bold
    // one is allowed for), beside the icon and the close button: "Unit P...nces" says nothing.
    QFont bold = font();
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(windowTitle()) + TitleBarButtonsWidth;
    // A caption of 100 pixels gives 100 + 110 = 210, which is used; one of 40 gives 150, so the
    // width stays at 169.
    resize(std::max(169, caption), 218);

    // activated comes from the user's choice and not from setCurrentIndex, so LoadScalars calls
    // USComboChange itself.
    connect(USCombo, &QComboBox::activated, this, [this] { USComboChange(); });
    // A click or a key moves the current row; the dialog's own filling of the list does not
    // count as a choice.
    connect(USList, &QListWidget::currentRowChanged, this, [this] {
        if (!filling_)
            USListClick();
    });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

TUSSetup::~TUSSetup() = default;

void TUSSetup::LoadScalars(const std::string& ecuType)
{
    // A new object drops the earlier type's scalar and choices. References taken from
    // Preferences() before this point no longer hold.
    preferences_ = std::make_unique<UnitPreferences>(ecuType);
    USCombo->clear();
    if (const auto* definition = calibration_.Definition())
        for (const auto& [name, index] : preferences_->ListedScalars(*definition))
            USCombo->addItem(qyr::ui::ToQString(name), index);
    // With no scalar listed the index is -1, and USComboChange then hides the list.
    USCombo->setCurrentIndex(USCombo->count() > 0 ? 0 : -1);
    USComboChange();
}

bool TUSSetup::UnitSelected(int i)
{
    return preferences_->UnitSelected(i);
}

void TUSSetup::SelectUnit(int i, bool selected)
{
    preferences_->SelectUnit(i, selected);
}

void TUSSetup::USComboChange()
{
    // Clearing and filling the list can move its current row. Without this flag that would reach
    // USListClick and write a choice the user did not make.
    filling_ = true;
    // The destructor resets the flag on the early return and on an exception too; a flag left set
    // would make later clicks do nothing.
    struct Filled
    {
        bool& flag;
        ~Filled() { flag = false; }
    } filled{filling_};
    USList->clear();
    preferences_->SetScalar(USCombo->currentIndex() >= 0
                                ? qyr::ui::FromQString(USCombo->currentText())
                                : std::string());
    const auto& choices = preferences_->Choices();
    // Hiding the list uncovers the label behind it.
    USList->setVisible(!choices.empty());
    if (choices.empty())
        return;
    for (const std::string& choice : choices)
        USList->addItem(qyr::ui::ToQString(choice));
    const int shown = preferences_->ShownChoice();
    // The row is -1 when no choice is enabled, so the list then shows neither a current nor a
    // selected row.
    USList->setCurrentRow(shown);
    if (shown < 0)
        USList->clearSelection();
}

void TUSSetup::USListClick()
{
    // Rows were added in the order of Choices(), so the row number is the choice's index.
    preferences_->Choose(USList->currentRow());
}

void TUSSetup::ApplyButtonClick()
{
    // The settings are loaded before the views refresh, so that the refresh shows the new units.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qyr::model::LoadUserScalarSettings();
    qyr::model::RefreshAllViews();
    QApplication::restoreOverrideCursor();
}

void TUSSetup::OKBtnClick()
{
    // The click has already stored the choice. Closing the dialog without Apply or OK therefore
    // keeps it stored but leaves the values shown as they were.
    ApplyButtonClick();
    accept();
}

} // namespace qyr::shell
