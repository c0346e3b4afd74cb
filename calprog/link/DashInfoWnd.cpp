/*
 * Edits one dash element in place: the constructor fills the controls from element_->fields, and
 * each handler writes its control's value straight back into that record. A text field is taken
 * only if its text differs from what was last shown, and is then shown again as the record now
 * holds it. The fill of a CircularTacho is the exception: it lives in shownFill_ while the dialog
 * is open and returns to its stored form at closing. Closing with whatever result goes through
 * done, which takes pending edits, checks the element and stays open if a check fails.
 */
#include "calprog/link/DashInfoWnd.h"

#include "calprog/link/DashDraw.h"
#include "calprog/link/DashEditor.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace qyr::link {

// A colour swatch; a click (release) on it runs its handler.
class TColourSwatch : public QFrame
{
public:
    // clicked must hold a callable: mouseReleaseEvent calls it unchecked, and an empty
    // std::function throws.
    TColourSwatch(const char* name, std::function<void()> clicked, QWidget* parent)
        : QFrame(parent), clicked_(std::move(clicked))
    {
        setObjectName(name);
        setFrameShape(QFrame::Box);
        setFixedSize(40, 20);
        // A child widget does not paint its own background by default, so without this the colour
        // set in SetColour would not appear.
        setAutoFillBackground(true);
    }
    // Keeps the raw value beside the palette, so that Colour returns exactly what was set and not
    // a value converted back from a QColor.
    void SetColour(int32_t colour)
    {
        colour_ = colour;
        QPalette p = palette();
        p.setColor(QPalette::Window, DashColour(colour));
        setPalette(p);
    }
    int32_t Colour() const { return colour_; }

protected:
    // A release of any mouse button counts, as the event is not looked at.
    void mouseReleaseEvent(QMouseEvent*) override { clicked_(); }

private:
    std::function<void()> clicked_;
    int32_t colour_ = 0;
};

namespace {

constexpr int HelpContext = 900;
// Name of the dynamic property in which Show leaves the text for Edited to compare with.
const char* const ShownProperty = "shownText";

// Sets the text a field shows; leaving the field unchanged takes nothing.
void Show(QLineEdit* edit, const std::string& text)
{
    const QString q = qyr::ui::ToQString(text);
    edit->setText(q);
    edit->setProperty(ShownProperty, q);
}

// Compares with the text last put in by Show, not with the element's value. A number whose text
// has fewer digits than the float is therefore not rounded by merely visiting the field.
bool Edited(const QLineEdit* edit)
{
    return edit->text() != edit->property(ShownProperty).toString();
}

QLineEdit* Field(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

ui::WindowSlot<TDashInfoForm>& DashInfoForm()
{
    // Made on the first call, so its use does not depend on the order in which static objects are
    // initialised.
    static ui::WindowSlot<TDashInfoForm> form;
    return form;
}

// The element is kept as a plain pointer and written to by the handlers, so it must outlive the
// dialog. The controls are filled before their signals are connected; keep that order when adding
// one.
TDashInfoForm::TDashInfoForm(TDisplay* element, QWidget* owner,
                             const qyr::model::Ini<qyr::model::Stdcom>* definition)
    : QDialog(owner), element_(element), definition_(definition)
{
    setObjectName("DashInfoForm");
    setWindowTitle("Dial Editor");
    setProperty("HelpContext", HelpContext);
    DashInfoForm() = this;
    DashElementRecord& f = element_->fields;
    // A LimitMarks element uses the same three block fields under other captions: blockMax is
    // shown as the block start, blockMin as the block offset and blockSize as the limit boxes.
    const bool limits = f.type == LimitMarks;
    // For other types the tick row is only hidden: the field still exists and is filled, so the
    // code below needs no null check for it.
    const bool ticks = f.type == BarTacho || f.type == CircularTacho;

    auto* layout = new QVBoxLayout(this);
    auto* display = new QGroupBox("Display", this);
    auto* dl = new QFormLayout(display);
    fontName_ = Field("FontName", display);
    // The name changes only through the font dialog, which is why this field has no entry in
    // FieldExits.
    fontName_->setReadOnly(true);
    auto* fontButton = new QPushButton("...", display);
    fontButton->setObjectName("SpeedButton4");
    // Buttons in a QDialog are auto-default unless told otherwise; this keeps Enter for the Ok
    // button.
    fontButton->setAutoDefault(false);
    connect(fontButton, &QPushButton::clicked, this, &TDashInfoForm::SpeedButton4Click);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontName_, 1);
    fontRow->addWidget(fontButton);
    dl->addRow("Font", fontRow);
    fontSize_ = Field("FontSize", display);
    dl->addRow("Font pixel size", fontSize_);
    title_ = Field("Title", display);
    dl->addRow("Title", title_);
    blockMax_ = Field("BlockMax", display);
    blockMaxLabel_ = new QLabel(limits ? "Block start" : "Block maximum", display);
    dl->addRow(blockMaxLabel_, blockMax_);
    blockMin_ = Field("BlockMin", display);
    blockMinLabel_ = new QLabel(limits ? "Block offset" : "Block minimum", display);
    dl->addRow(blockMinLabel_, blockMin_);
    blockSize_ = Field("BlockSize", display);
    blockSizeLabel_ = new QLabel(limits ? "Limit boxes" : "Block size", display);
    dl->addRow(blockSizeLabel_, blockSize_);
    tickSize_ = Field("TickSize", display);
    tickSizeLabel_ = new QLabel("Tick size", display);
    dl->addRow(tickSizeLabel_, tickSize_);
    dl->setRowVisible(tickSize_, ticks);
    layout->addWidget(display);

    auto* parameter = new QGroupBox("Parameter", this);
    auto* pl = new QFormLayout(parameter);
    paramName_ = new QComboBox(parameter);
    paramName_->setObjectName("ParamName");
    pl->addRow("Name", paramName_);
    rateBox_ = new QComboBox(parameter);
    rateBox_->setObjectName("RateBox");
    pl->addRow("Rate", rateBox_);
    upperLimit_ = Field("UpperLimit", parameter);
    pl->addRow("Upper limit", upperLimit_);
    lowerLimit_ = Field("LowerLimit", parameter);
    pl->addRow("Lower limit", lowerLimit_);
    layout->addWidget(parameter);

    auto* colour = new QGroupBox("Colour", this);
    auto* cl = new QHBoxLayout(colour);
    bkShape_ = new TColourSwatch(
        "BkShape", [this] { BkShapeMouseUp(); }, colour);
    lnShape_ = new TColourSwatch(
        "LnShape", [this] { LnShapeMouseUp(); }, colour);
    flShape_ = new TColourSwatch(
        "FlShape", [this] { FlShapeMouseUp(); }, colour);
    for (auto [label, swatch] : {std::pair{"Background", bkShape_}, std::pair{"Line", lnShape_},
                                 std::pair{"Fill", flShape_}}) {
        cl->addWidget(new QLabel(label, colour));
        cl->addWidget(swatch);
    }
    cl->addStretch(1);
    ok_ = new QPushButton("Ok", colour);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    // Ok needs no handler of its own: accept calls the virtual done, where the checks run.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    cl->addWidget(ok_);
    layout->addWidget(colour);

    // Fill the controls.
    for (const std::string& name : SortedParamNames(definition_))
        paramName_->addItem(qyr::ui::ToQString(name));
    // The stored index is checked against ParamCount before it is used, so a value such as -1, or
    // one left from a larger definition, gives no current parameter.
    const auto* current = definition_ && f.param >= 0 && f.param < definition_->ParamCount()
                              ? definition_->GetParam(f.param)
                              : nullptr;
    // The rows are sorted by name, so a row number is not a parameter index; the name links the
    // two, here and in ParamNameChange. The -1 is needed because a QComboBox selects its first
    // item by itself when it is filled.
    paramName_->setCurrentIndex(current ? paramName_->findText(qyr::ui::ToQString(current->Name()))
                                        : -1);
    // The row number is the rate class, 0 to 7, and RateBoxChange stores it directly, so the order
    // of these items must not change.
    rateBox_->addItem("0 -- fastest");
    for (int i = 1; i <= 6; ++i)
        rateBox_->addItem(QString::number(i));
    rateBox_->addItem("7 -- slowest");
    // A rate class out of range, such as 9, shows no selection and stays in the element until a
    // rate is picked.
    rateBox_->setCurrentIndex(f.rateClass >= 0 && f.rateClass <= 7 ? f.rateClass : -1);
    Show(upperLimit_, DashLimitText(f.upperLimit, true));
    Show(lowerLimit_, DashLimitText(f.lowerLimit, false));
    Show(fontName_, f.fontName);
    Show(fontSize_, std::to_string(f.fontSize));
    Show(title_, f.title);
    Show(blockMax_, DashNumberText(f.blockMax));
    Show(blockMin_, DashNumberText(f.blockMin));
    Show(blockSize_, DashNumberText(f.blockSize));
    Show(tickSize_, DashNumberText(f.tickSize));
    // Must be set before FormActivate, which compares it with the element's fill.
    shownFill_ = f.fill;
    FormActivate();

    // Connected only after the filling: otherwise setting the index above would already run the
    // handlers and write to the element.
    connect(paramName_, &QComboBox::currentIndexChanged, this, &TDashInfoForm::ParamNameChange);
    connect(rateBox_, &QComboBox::currentIndexChanged, this, &TDashInfoForm::RateBoxChange);
    const auto exits = FieldExits();
    for (const auto& exit : exits) {
        QLineEdit* edit = exit.first;
        const auto handler = exit.second;
        // editingFinished can come more than once for one edit, for example on Enter and again
        // when the focus leaves. After a handler has run, its Show has made the current text the
        // unedited one, so a later signal does nothing.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, handler] {
            if (Edited(edit))
                (this->*handler)();
        });
    }
}

TDashInfoForm::~TDashInfoForm()
{
    // The child widgets are deleted only in the base class destructor, when this class's members
    // are already gone, so their signals have to be cut here.
    ui::DisconnectChildrenFrom(*this);
}

// Turns the stored fill of a circular tacho into the colour to show, which depends on the
// background. The result goes only into shownFill_; the element keeps its stored form.
void TDashInfoForm::FormActivate()
{
    // Once per dialog: activation comes again after every message box, and the needle
    // colour must not be XOR-ed twice.
    if (element_->fields.type == CircularTacho && shownFill_ == element_->fields.fill &&
        !property("activated").toBool())
        shownFill_ = NeedleColour(element_->fields.fill, element_->fields.background);
    // Set for every element type. From here on shownFill_ changes only in FlShapeMouseUp and
    // FormCloseQuery.
    setProperty("activated", true);
    ShowSwatches();
}

// Reads all three colours afresh, so it is called after each colour dialog whether or not
// something was chosen.
void TDashInfoForm::ShowSwatches()
{
    bkShape_->SetColour(element_->fields.background);
    lnShape_->SetColour(element_->fields.line);
    flShape_->SetColour(element_->fields.type == CircularTacho ? shownFill_
                                                               : element_->fields.fill);
}

void TDashInfoForm::ParamNameChange()
{
    element_->fields.param =
        ParamIndexByName(definition_, qyr::ui::FromQString(paramName_->currentText()));
}

void TDashInfoForm::RateBoxChange()
{
    // An index of -1 means no selection, and the element then keeps its rate class.
    if (rateBox_->currentIndex() >= 0)
        element_->fields.rateClass = rateBox_->currentIndex();
}

// Writes value only when the text parses. Either way it ends with Show, so the field holds the
// text of the current value and counts as unedited. The result tells the limit handlers whether to
// go on.
bool TDashInfoForm::TakeNumber(QLineEdit* edit, float& value)
{
    const std::string text = qyr::ui::FromQString(edit->text());
    const auto v = ParseDashNumber(text);
    if (!v) {
        qyr::os::ShowMessage("'" + text + "' is not a valid floating point value",
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Error);
        Show(edit, DashNumberText(value));
        return false;
    }
    // The text is made from the narrowed float, so the user sees the value that was really stored.
    value = static_cast<float>(*v);
    Show(edit, DashNumberText(value));
    return true;
}

// An empty field means no limit and is stored as NoLimit, without passing through the number
// parser.
void TDashInfoForm::UpperLimitExit()
{
    if (upperLimit_->text().isEmpty())
        element_->fields.upperLimit = NoLimit;
    else if (!TakeNumber(upperLimit_, element_->fields.upperLimit))
        return;
    // TakeNumber has left a plain number text; this replaces it with the limit form that the
    // constructor also uses.
    Show(upperLimit_, DashLimitText(element_->fields.upperLimit, true));
}

// Mirrors UpperLimitExit, with -NoLimit as the value for an empty field.
void TDashInfoForm::LowerLimitExit()
{
    if (lowerLimit_->text().isEmpty())
        element_->fields.lowerLimit = -NoLimit;
    else if (!TakeNumber(lowerLimit_, element_->fields.lowerLimit))
        return;
    Show(lowerLimit_, DashLimitText(element_->fields.lowerLimit, false));
}

void TDashInfoForm::FontSizeExit()
{
    bool ok = false;
    // Parsed as long long so that an entry beyond the int range, such as 3000000000, still reaches
    // LimitFontSize as the number typed.
    const long long size = fontSize_->text().trimmed().toLongLong(&ok);
    if (!ok) {
        qyr::os::ShowMessage("'" + qyr::ui::FromQString(fontSize_->text()) +
                                 "' is not a valid integer value",
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Error);
    } else {
        element_->fields.fontSize = LimitFontSize(size);
    }
    // Runs in both cases: after an error it brings back the old size, after a success it shows the
    // size as limited.
    Show(fontSize_, std::to_string(element_->fields.fontSize));
}

void TDashInfoForm::TitleExit()
{
    element_->fields.title = EditedTitle(qyr::ui::FromQString(title_->text()));
    // EditedTitle may return something other than what was typed, so the field shows the stored
    // title.
    Show(title_, element_->fields.title);
}

// The result of TakeNumber is not needed here or in the next three handlers: on failure it has
// already put the old value back into the field.
void TDashInfoForm::BlockMaxExit()
{
    TakeNumber(blockMax_, element_->fields.blockMax);
}

void TDashInfoForm::BlockMinExit()
{
    TakeNumber(blockMin_, element_->fields.blockMin);
}

void TDashInfoForm::TickSizeExit()
{
    TakeNumber(tickSize_, element_->fields.tickSize);
}

void TDashInfoForm::BlockSizeExit()
{
    TakeNumber(blockSize_, element_->fields.blockSize);
}

void TDashInfoForm::SpeedButton4Click()
{
    QFont font(qyr::ui::ToQString(element_->fields.fontName));
    // QFont accepts only pixel sizes above zero.
    font.setPixelSize(std::max(1, element_->fields.fontSize));
    QFontDialog dialog(font, this);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (qyr::ui::ExecModal(dialog) != qyr::ui::mrOk)
        return;
    const QFont chosen = dialog.currentFont();
    element_->fields.fontName =
        qyr::ui::FromQString(chosen.family()).substr(0, DashFontNameSize - 1);
    // pixelSize is -1 for a font that was set in points; the point size is then converted at 96
    // dots per inch, so 12 points give 12 * 96 / 72 = 16 pixels.
    element_->fields.fontSize = chosen.pixelSize() > 0
                                    ? chosen.pixelSize()
                                    : static_cast<int>(std::lround(chosen.pointSizeF() * 96 / 72));
    Show(fontName_, element_->fields.fontName);
    // Show also marks the new size as unedited, so FontSizeExit does not take it a second time.
    Show(fontSize_, std::to_string(element_->fields.fontSize));
}

// Writes through the reference only on Ok. After a cancel the colour is unchanged, so the callers
// can ignore the result.
int TDashInfoForm::RunColourDialog(int32_t& colour)
{
    QColorDialog dialog(DashColour(colour), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const int result = qyr::ui::ExecModal(dialog);
    if (result == qyr::ui::mrOk) {
        colour = int32_t(qyr::ui::BgrValue(dialog.currentColor()));
    }
    return result;
}

// A new background leaves shownFill_ alone: the needle colour on the swatch stays, and
// FormCloseQuery works out its stored form from the background of that moment.
void TDashInfoForm::BkShapeMouseUp()
{
    RunColourDialog(element_->fields.background);
    ShowSwatches();
}

void TDashInfoForm::LnShapeMouseUp()
{
    RunColourDialog(element_->fields.line);
    ShowSwatches();
}

void TDashInfoForm::FlShapeMouseUp()
{
    // A circular tacho edits the shown needle colour, which reaches the element at closing; other
    // types write their fill at once.
    RunColourDialog(element_->fields.type == CircularTacho ? shownFill_ : element_->fields.fill);
    ShowSwatches();
}

// Serves both the signal connections and LeaveFieldsEdits. A text field missing here would be
// taken neither on leaving it nor at closing.
std::array<std::pair<QLineEdit*, void (TDashInfoForm::*)()>, 8> TDashInfoForm::FieldExits()
{
    return {{
        {upperLimit_, &TDashInfoForm::UpperLimitExit},
        {lowerLimit_, &TDashInfoForm::LowerLimitExit},
        {fontSize_, &TDashInfoForm::FontSizeExit},
        {title_, &TDashInfoForm::TitleExit},
        {blockMax_, &TDashInfoForm::BlockMaxExit},
        {blockMin_, &TDashInfoForm::BlockMinExit},
        {tickSize_, &TDashInfoForm::TickSizeExit},
        {blockSize_, &TDashInfoForm::BlockSizeExit},
    }};
}

// Takes the fields whose text still differs from what was shown; those already handled on leaving
// are skipped by Edited.
void TDashInfoForm::LeaveFieldsEdits()
{
    const auto exits = FieldExits();
    for (auto [edit, handler] : exits)
        if (Edited(edit))
            (this->*handler)();
}

bool TDashInfoForm::FormCloseQuery()
{
    // Moving the focus makes the field being edited finish first; LeaveFieldsEdits then takes
    // whatever is still pending, so the check below sees the complete record.
    ok_->setFocus();
    LeaveFieldsEdits();
    DashElementRecord& f = element_->fields;
    if (auto message = CheckDashElement(f)) {
        qyr::os::ShowMessage(*message, qyr::model::MessageCaption(), qyr::os::MsgIcon::None);
        return false;
    }
    // Done only after the check has passed: a refused close must leave shownFill_ as the colour
    // shown, since editing goes on.
    if (f.type == CircularTacho) {
        f.fill = StoredNeedleFill(shownFill_, f.background);
        shownFill_ = f.fill;
        flShape_->SetColour(f.fill);
    }
    return true;
}

// Ok, Escape and the window's close button all arrive here. Returning without the base call keeps
// the dialog open, whatever the result was.
void TDashInfoForm::done(int result)
{
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

} // namespace qyr::link
