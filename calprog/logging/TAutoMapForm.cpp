/*
 * Shows one log's auto-mapping settings in a fixed-size dialog and stores them when Ok is pressed.
 * The constructor reads the settings once and fills the boxes, Entered turns the boxes back into a
 * settings value, and OkButtonClick checks the typed texts before it calls Entered and stores the
 * result. Loading and storing each look the log up through the calibration reference; without a
 * definition or a log the dialog opens on default settings, and Ok closes it with nothing stored.
 */
#include "calprog/logging/TAutoMapForm.h"

#include "calprog/editors/TypedValue.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::logging {

namespace {

// Writes the value with up to 15 significant digits, so that 0.1 shows as 0.1 and not as
// 0.10000000000000001. The box is validated after its text is set, as Entry does before it reads a
// number.
components::TVEdit* FloatEdit(const char* name, double value, QWidget* parent)
{
    auto* edit = new components::TVEdit(parent);
    edit->setObjectName(name);
    edit->SetEditType(components::etFloat);
    edit->SetImposeLimits(false);
    // OK reads every box: Return must not put 0 in place of a text that is no number first.
    edit->SetKeepsTypedText(true);
    edit->setText(QString::number(value, 'g', 15));
    edit->Validate();
    return edit;
}

// Validates before reading, so that the number returned belongs to the text now in the box and not
// to an earlier one.
double Entry(components::TVEdit* edit)
{
    edit->Validate();
    return edit->CurrentDoubleValue();
}

} // namespace

TAutoMapForm::TAutoMapForm(int logIndex, model::CalibrationRef calibration, QWidget* owner)
    : QDialog(owner), logIndex(logIndex), calibration(calibration)
{
    setObjectName("AutoMapForm");
    setWindowTitle("Auto Mapping");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    AutoMapSettings s;
    // A calibration without a definition, or a definition without this log, leaves s at the
    // defaults of AutoMapSettings.
    const Definition* definition = calibration.Definition();
    if (const model::Log* log = definition ? definition->GetLog(logIndex) : nullptr) {
        model::RegFunc registry(model::BaseKey);
        s = DialogSettings(registry, AutoMapKeyOf(*definition, logIndex), *log);
    }

    TargetGroup = new QGroupBox("Targetting", this);
    TargetGroup->setObjectName("TargetGroup");
    WeightEdit = FloatEdit("WeightEdit", s.weight, TargetGroup);
    AccEdit = FloatEdit("AccEdit", s.accuracy, TargetGroup);
    auto* target = new QFormLayout(TargetGroup);
    target->addRow("Weight before change", WeightEdit);
    target->addRow("Target accuracy", AccEdit);

    ModGroup = new QGroupBox("Modifications", this);
    ModGroup->setObjectName("ModGroup");
    ModByCombo = new QComboBox(ModGroup);
    ModByCombo->setObjectName("ModByCombo");
    ModByCombo->addItems({"Percentage", "Addition"});
    // The type doubles as the list index, here and in Entered, so the two items must stay in the
    // order of the values of Percentage and Addition. A stored type that is neither leaves the
    // list with nothing chosen, index -1.
    ModByCombo->setCurrentIndex(s.type == Percentage || s.type == Addition ? s.type : -1);
    MEdit = FloatEdit("MEdit", s.m, ModGroup);
    CEdit = FloatEdit("CEdit", s.c, ModGroup);
    auto* mod = new QFormLayout(ModGroup);
    mod->addRow("Modify base map by ", ModByCombo);
    mod->addRow("Error multiplier", MEdit);
    mod->addRow("Error additive", CEdit);

    ChangeGroup = new QGroupBox("Maximum changes", this);
    ChangeGroup->setObjectName("ChangeGroup");
    AbsEdit = FloatEdit("AbsEdit", s.maxAbsolute, ChangeGroup);
    AbsEditNeg = FloatEdit("AbsEditNeg", s.minAbsolute, ChangeGroup);
    PerEdit = FloatEdit("PerEdit", s.maxPercent, ChangeGroup);
    PerEditNeg = FloatEdit("PerEditNeg", s.minPercent, ChangeGroup);
    auto* change = new QGridLayout(ChangeGroup);
    change->addWidget(new QLabel("Max absolute change", ChangeGroup), 0, 0);
    change->addWidget(new QLabel("+", ChangeGroup), 0, 1);
    change->addWidget(AbsEdit, 0, 2);
    change->addWidget(new QLabel("-", ChangeGroup), 0, 3);
    change->addWidget(AbsEditNeg, 0, 4);
    change->addWidget(new QLabel("Max percent change", ChangeGroup), 1, 0);
    change->addWidget(new QLabel("+", ChangeGroup), 1, 1);
    change->addWidget(PerEdit, 1, 2);
    change->addWidget(new QLabel("-", ChangeGroup), 1, 3);
    change->addWidget(PerEditNeg, 1, 4);

    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &TAutoMapForm::OkButtonClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TargetGroup);
    layout->addWidget(ModGroup);
    layout->addWidget(ChangeGroup);
    layout->addLayout(buttons);
    // Taken after the layout is filled, since the size hint has to cover all three groups and the
    // button.
    setFixedSize(sizeHint());
}

// Acts on the widgets although it is const: each of the eight boxes is validated as it is read.
AutoMapSettings TAutoMapForm::Entered() const
{
    AutoMapSettings s;
    s.weight = Entry(WeightEdit);
    s.accuracy = Entry(AccEdit);
    s.type = ModByCombo->currentIndex();
    s.m = Entry(MEdit);
    s.c = Entry(CEdit);
    s.maxAbsolute = Entry(AbsEdit);
    s.minAbsolute = Entry(AbsEditNeg);
    s.maxPercent = Entry(PerEdit);
    s.minPercent = Entry(PerEditNeg);
    return s;
}

void TAutoMapForm::OkButtonClick()
{
    // A setting that is no number, or whose digits are not what was typed, is not stored as the
    // box's 0 or as other digits: the box says why and the window stays.
    if (!editors::CommitTypedValues(
            {WeightEdit, AccEdit, MEdit, CEdit, AbsEdit, AbsEditNeg, PerEdit, PerEditNeg}, this))
        return;
    // Read only once every box has passed the check above, because Entry returns the box's number
    // without telling whether its text was one.
    const AutoMapSettings s = Entered();
    // The definition is looked up anew and not kept from the constructor, so the limits go into
    // the log the calibration holds at this moment.
    Definition* definition = calibration.Definition();
    if (model::Log* log = definition ? definition->GetLog(logIndex) : nullptr) {
        model::RegFunc registry(model::BaseKey);
        StoreAutoMapSettings(registry, AutoMapKeyOf(*definition, logIndex), *log, s);
    }
    accept();
}

} // namespace qyr::logging
