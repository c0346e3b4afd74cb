#include "calprog/editors/TFuelModForm.h"

#include "calprog/editors/TypedValue.h"
#include "calprog/model/MessageCaption.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::editors {

namespace {

components::TVEdit* NumberEdit(const char* name, QWidget* parent)
{
    auto* edit = new components::TVEdit(parent);
    edit->setObjectName(name);
    edit->SetEditType(components::etFloat);
    // The limit is not imposed: injectors flow 200 to 2000 cc/min and pressures in lb/ft2 run
    // to thousands.
    edit->SetMax(100);
    // OK reads the ratings as typed: left by Tab or a click, a box would otherwise validate
    // "3,5" into the 3 before the refused comma and forget the refusal, and OK would scale
    // every fuel item by a rating nobody typed.
    edit->SetKeepsTypedText(true);
    return edit;
}

template <std::size_t N>
QComboBox* UnitList(const char* name, const std::array<InjectorUnit, N>& units, int selected,
                    QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (const InjectorUnit& unit : units)
        combo->addItem(QString::fromLatin1(unit.name));
    combo->setCurrentIndex(selected);
    return combo;
}

QGroupBox* RatingGroup(const char* name, const QString& title, QWidget* flow, QComboBox* flowUnit,
                       QWidget* pressure, QComboBox* pressureUnit, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    auto* row = new QHBoxLayout(group);
    for (QWidget* w : {static_cast<QWidget*>(flow), static_cast<QWidget*>(flowUnit)}) {
        w->setParent(group);
        row->addWidget(w);
    }
    row->addWidget(new QLabel("at", group));
    for (QWidget* w : {static_cast<QWidget*>(pressure), static_cast<QWidget*>(pressureUnit)}) {
        w->setParent(group);
        row->addWidget(w);
    }
    return group;
}

// The entry as the box validates it, once OK has taken every box as typed.
double EntryValue(components::TVEdit* edit)
{
    edit->Validate();
    return edit->CurrentDoubleValue();
}

} // namespace

TFuelModForm::TFuelModForm(model::CalibrationRef calibration,
                           const model::Ini<model::Stdcom>& definition, EditorHost* host,
                           QWidget* owner)
    : QDialog(owner), calibration(calibration), definition(definition), host(host)
{
    setObjectName("TFUELMODFORM");
    setWindowTitle("Injector Changes");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    ThroughputEdit = NumberEdit("ThroughputEdit", this);
    ThroughputCombo = UnitList("ThroughputCombo", FlowUnits(), 0, this);
    PressureEdit = NumberEdit("PressureEdit", this);
    PressureCombo = UnitList("PressureCombo", PressureUnits(), DefaultPressureUnit, this);
    GroupBox1 = RatingGroup("GroupBox1", "Old Injectors rated at:", ThroughputEdit, ThroughputCombo,
                            PressureEdit, PressureCombo, this);
    NewThroughputEdit = NumberEdit("NewThroughputEdit", this);
    NewThroughputCombo = UnitList("NewThroughputCombo", FlowUnits(), 0, this);
    NewPressureEdit = NumberEdit("NewPressureEdit", this);
    NewPressureCombo = UnitList("NewPressureCombo", PressureUnits(), DefaultPressureUnit, this);
    GroupBox2 = RatingGroup("GroupBox2", "New Injectors rated at:", NewThroughputEdit,
                            NewThroughputCombo, NewPressureEdit, NewPressureCombo, this);

    Label1 = new QLabel("Entering the same injector size will reflect only the change due to fuel "
                        "pressure.  Similarly, entering the same pressure will reflect only the "
                        "change due to injectors.",
                        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label4 = new QLabel("Injector/pressure changes will cause changes to the primary fuel map, "
                        "crank fuel table, crank pulse table and secondary options.",
                        this);
    Label4->setObjectName("Label4");
    Label4->setWordWrap(true);

    Button2 = new QPushButton("Ok", this);
    Button2->setObjectName("Button2");
    Button2->setDefault(true);
    FuelModForm = new QPushButton("Cancel", this);
    FuelModForm->setObjectName("FuelModForm");
    connect(Button2, &QPushButton::clicked, this, &TFuelModForm::Button2Click);
    connect(FuelModForm, &QPushButton::clicked, this, &TFuelModForm::FuelModFormClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(FuelModForm);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(Label1);
    layout->addWidget(Label4);
    layout->addLayout(buttons);
    setFixedWidth(420);
    setFixedHeight(sizeHint().height());
}

InjectorRating TFuelModForm::OldRating() const
{
    return {EntryValue(ThroughputEdit), ThroughputCombo->currentIndex(), EntryValue(PressureEdit),
            PressureCombo->currentIndex()};
}

InjectorRating TFuelModForm::NewRating() const
{
    return {EntryValue(NewThroughputEdit), NewThroughputCombo->currentIndex(),
            EntryValue(NewPressureEdit), NewPressureCombo->currentIndex()};
}

void TFuelModForm::Button2Click()
{
    // The recalibration may wait for the link and run the wizard, both nested event loops.
    const QPointer<TFuelModForm> self(this);
    // A rating that is no number, or whose digits are not what was typed, scales nothing: it
    // would be read as 0 or as other digits.
    if (!CommitTypedValues({ThroughputEdit, PressureEdit, NewThroughputEdit, NewPressureEdit},
                           this))
        return;
    // A rating of 0 or below gives no ratio: refused naming the box and what it holds.
    const struct
    {
        components::TVEdit* edit;
        const char* rating;
    } ratings[] = {{ThroughputEdit, "old injectors' flow"},
                   {PressureEdit, "old injectors' pressure"},
                   {NewThroughputEdit, "new injectors' flow"},
                   {NewPressureEdit, "new injectors' pressure"}};
    for (const auto& r : ratings) {
        if (r.edit->CurrentDoubleValue() > 0)
            continue;
        os::ShowMessage("\"" + ui::FromQString(r.edit->text()) + "\" is no " + r.rating +
                            ": a rating must be a number above 0. Nothing was written.",
                        model::MessageCaption(), os::MsgIcon::Warning);
        if (!self)
            return;
        r.edit->setFocus();
        r.edit->selectAll();
        return;
    }
    const InjectorChangeResult result =
        ChangeInjectors(host, calibration, definition, OldRating(), NewRating());
    if (!self)
        return;
    switch (result) {
    case InjectorChangeResult::Refused:
    case InjectorChangeResult::NoCalibration:
        return; // the window stays open
    case InjectorChangeResult::WriteRefused:
    case InjectorChangeResult::Done:
        // Closed even after a partial change, so a second OK cannot scale the written items
        // again.
        accept();
        return;
    }
}

void TFuelModForm::FuelModFormClick()
{
    reject();
}

} // namespace qyr::editors
