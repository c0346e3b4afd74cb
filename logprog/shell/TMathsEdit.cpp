/*
 * Lets the user build one maths equation and set its display range. The keyboard (through
 * eventFilter and FormKeyUp), the keypad, clicks in the text and the object list all act on
 * equation_, the working copy; ShowEquation then redraws the read-only text and its caret from it.
 * The range is held beside it in autoRange_, minimum_ and maximum_, taken from the two fields when
 * they are left and again by OK. OKBtnClick checks a fixed range and the constants before it
 * accepts, and Result lays the edited parts over the untouched source_.
 */
#include "logprog/shell/TMathsEdit.h"

#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/model/MathsEquation.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qyr::logshell {

using logmodel::EquationText;
using logmodel::TMathsItems;
namespace token = logmodel::MathsToken;

namespace {

// What a key does to the equation: a token, a typed character, an edit, or nothing.
struct KeyAction
{
    // None is the default, so an empty KeyAction means the key is not the editor's and FormKeyUp
    // lets it pass.
    enum Kind
    {
        None,
        Token,
        Char,
        Delete,
        Backspace,
        Left,
        Right,
        Home,
        End,
    } kind = None;
    // Read only for Token; the Char entries give 0 here just to reach c.
    int token = 0;
    char c = 0;
};

// Two switches in turn, then the digits. Of the modifiers only Shift counts, so the keypad flag
// sent by the / * - + buttons changes nothing. A shifted key that the first switch lacks falls
// through to the second: Shift with Key_Plus still gives Plus.
KeyAction ActionOf(int key, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    // Has to come before the plain digits: Key_9 with Shift is an opening bracket, while further
    // down it would be typed as 9. The "(" and ")" keypad buttons rely on this, as they send Shift
    // with 9 and 0.
    if (shift) {
        // The keys as a US keyboard has them, when the event carries the unshifted key.
        switch (key) {
        case Qt::Key_9:
            return {KeyAction::Token, token::Open};
        case Qt::Key_0:
            return {KeyAction::Token, token::Close};
        case Qt::Key_8:
            return {KeyAction::Token, token::Times};
        case Qt::Key_Equal:
            return {KeyAction::Token, token::Plus};
        default:
            break;
        }
    }
    switch (key) {
    case Qt::Key_ParenLeft:
        return {KeyAction::Token, token::Open};
    case Qt::Key_ParenRight:
        return {KeyAction::Token, token::Close};
    case Qt::Key_Asterisk:
        return {KeyAction::Token, token::Times};
    case Qt::Key_Plus:
        return {KeyAction::Token, token::Plus};
    case Qt::Key_Minus:
        return {KeyAction::Token, token::Minus};
    case Qt::Key_Slash:
        return {KeyAction::Token, token::Divide};
    case Qt::Key_Period:
        return {KeyAction::Char, 0, '.'};
    case Qt::Key_Delete:
        return {KeyAction::Delete};
    case Qt::Key_Backspace:
        return {KeyAction::Backspace};
    case Qt::Key_Left:
        return {KeyAction::Left};
    case Qt::Key_Right:
        return {KeyAction::Right};
    // The equation is treated as one line, so Up and Down jump to its two ends.
    case Qt::Key_Home:
    case Qt::Key_Up:
        return {KeyAction::Home};
    case Qt::Key_End:
    case Qt::Key_Down:
        return {KeyAction::End};
    default:
        break;
    }
    // Digit key codes are consecutive: Key_7 is Key_0 + 7 and yields '0' + 7, the character '7'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return {KeyAction::Char, 0, char('0' + (key - Qt::Key_0))};
    return {};
}

} // namespace

// Keeps the whole equation in source_ and a second copy of its elements in equation_ for editing.
// The controls are only created and wired here; they get their values in FormShow.
TMathsEdit::TMathsEdit(const logmodel::TMaths& equation, std::vector<std::string> outputs,
                       QWidget* parent)
    : QDialog(parent), source_(equation), equation_(equation.Elements),
      outputs_(std::move(outputs)), autoRange_(equation.AutoRange), minimum_(equation.Minimum),
      maximum_(equation.Maximum)
{
    setObjectName("MathsEdit");
    setWindowTitle("Maths Library Editor");

    auto* details = new QGroupBox("Maths Details", this);
    EquDisp = new QPlainTextEdit(details);
    EquDisp->setObjectName("EquDisp");
    EquDisp->setReadOnly(true);
    // Read-only, yet with a visible caret that a click places.
    EquDisp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    EquDisp->setMinimumHeight(70);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->addWidget(EquDisp);

    auto* objects = new QGroupBox("Objects", this);
    objects->setObjectName("ObjSel");
    OutputsBtn = new QRadioButton("Outputs", objects);
    OutputsBtn->setObjectName("OutputsBtn");
    FunctionsBtn = new QRadioButton("Functions", objects);
    FunctionsBtn->setObjectName("FunctionsBtn");
    auto* objectsLayout = new QHBoxLayout(objects);
    objectsLayout->addWidget(OutputsBtn);
    objectsLayout->addWidget(FunctionsBtn);
    ObjList = new QListWidget(this);
    ObjList->setObjectName("ObjList");
    ObjList->setMinimumHeight(160);
    Description = new QLabel(this);
    Description->setObjectName("Description");
    Description->setWordWrap(true);
    Description->setStyleSheet("color: red");
    Description->setMinimumHeight(60);
    Description->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* keypad = new QGridLayout;
    struct Key
    {
        const char* text;
        int key;
        Qt::KeyboardModifiers modifiers;
        int row, column;
    };
    // Each button carries a key code and modifiers as a keyboard would send them, so KeypdClick
    // and FormKeyUp can share ActionOf.
    const Key keys[] = {
        {"7", Qt::Key_7, {}, 0, 0},
        {"8", Qt::Key_8, {}, 0, 1},
        {"9", Qt::Key_9, {}, 0, 2},
        {"/", Qt::Key_Slash, Qt::KeypadModifier, 0, 3},
        {"4", Qt::Key_4, {}, 1, 0},
        {"5", Qt::Key_5, {}, 1, 1},
        {"6", Qt::Key_6, {}, 1, 2},
        {"*", Qt::Key_Asterisk, Qt::KeypadModifier, 1, 3},
        {"1", Qt::Key_1, {}, 2, 0},
        {"2", Qt::Key_2, {}, 2, 1},
        {"3", Qt::Key_3, {}, 2, 2},
        {"-", Qt::Key_Minus, Qt::KeypadModifier, 2, 3},
        {"0", Qt::Key_0, {}, 3, 0},
        {".", Qt::Key_Period, {}, 3, 1},
        {"(", Qt::Key_9, Qt::ShiftModifier, 3, 2},
        {")", Qt::Key_0, Qt::ShiftModifier, 4, 2},
        {"+", Qt::Key_Plus, Qt::KeypadModifier, 3, 3},
    };
    for (const Key& k : keys) {
        auto* button = new QPushButton(k.text, this);
        button->setObjectName(QString("Keypd_") + k.text);
        button->setFixedSize(36, 30);
        // A click must not move the focus to the button; KeypdClick puts it on the equation
        // display.
        button->setFocusPolicy(Qt::NoFocus);
        keypad->addWidget(button, k.row, k.column);
        // Copied out of the table because the lambda runs long after this local array is gone.
        const int key = k.key;
        const Qt::KeyboardModifiers modifiers = k.modifiers;
        connect(button, &QPushButton::clicked, this,
                [this, key, modifiers] { KeypdClick(key, modifiers); });
    }

    AutoCal = new QCheckBox("Auto Range", this);
    AutoCal->setObjectName("AutoCal");
    MinLabel = new QLabel("Minimum", this);
    MaxLabel = new QLabel("Maximum", this);
    GStart = new components::TVEdit(this);
    GStart->setObjectName("GStart");
    GStart->SetEditType(components::etFloat);
    GEnd = new components::TVEdit(this);
    GEnd->setObjectName("GEnd");
    GEnd->SetEditType(components::etFloat);
    // Read as typed when left and by OK: a text that is no number never becomes 0, nor "67,5"
    // the 67 before the comma.
    GStart->SetKeepsTypedText(true);
    GEnd->SetKeepsTypedText(true);
    auto* range = new QGridLayout;
    range->addWidget(AutoCal, 0, 0, 1, 2);
    range->addWidget(MinLabel, 1, 0);
    range->addWidget(GStart, 1, 1);
    range->addWidget(MaxLabel, 2, 0);
    range->addWidget(GEnd, 2, 1);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // them. With that off, Enter in a range field ends the edit of that field without accepting
    // the form.
    OKBtn->setDefault(false);
    OKBtn->setAutoDefault(false);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(objects);
    left->addWidget(ObjList);
    left->addWidget(Description);
    auto* right = new QVBoxLayout;
    right->addLayout(keypad);
    right->addLayout(range);
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    right->addLayout(buttons);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(details);
    layout->addLayout(middle);
    resize(560, 420);

    // The handlers hang on clicked, which setChecked does not emit. FormShow can therefore set the
    // buttons without running them, and calls what it needs itself.
    connect(OutputsBtn, &QRadioButton::clicked, this, [this] { ObjSelClick(); });
    connect(FunctionsBtn, &QRadioButton::clicked, this, [this] { ObjSelClick(); });
    connect(ObjList, &QListWidget::itemClicked, this, [this] { ObjListClick(); });
    connect(ObjList, &QListWidget::itemDoubleClicked, this, [this] { ObjListDblClick(); });
    connect(AutoCal, &QCheckBox::clicked, this, [this] { AutoCalClick(); });
    connect(GStart, &QLineEdit::editingFinished, this, [this] { GStartExit(); });
    connect(GEnd, &QLineEdit::editingFinished, this, [this] { GEndExit(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The form sees every key first, as a form with key preview does.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    EquDisp->viewport()->installEventFilter(this);
}

TMathsEdit::~TMathsEdit()
{
    // The children outlive this part of the form while QDialog's destructor deletes them; the
    // events and signals they send then (a field losing the focus) must not reach it.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->removeEventFilter(this);
        child->disconnect(this);
    }
    EquDisp->viewport()->removeEventFilter(this);
}

void TMathsEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Runs at each show event and reads the working members, so elements already edited are kept and
// only the caret goes back to the start. The name in the title comes from source_, since this form
// does not edit it.
void TMathsEdit::FormShow()
{
    setWindowTitle(ui::ToQString("Editing " + source_.Name));
    equation_.Home();
    AutoCal->setChecked(autoRange_ != 0);
    // Filled under Auto Range too, hidden: unticked, the fields show the range the equation
    // holds, which OK reads back, and not the fields' own 0.
    GStart->setText(ui::ToQString(logmodel::ShortestNumberText(minimum_)));
    GStart->SetCurrentDoubleValue(minimum_);
    GEnd->setText(ui::ToQString(logmodel::ShortestNumberText(maximum_)));
    GEnd->SetCurrentDoubleValue(maximum_);
    ShowRangeFields();
    OutputsBtn->setChecked(true);
    // Checking the radio button in code emits no clicked signal, so the list is filled by this
    // call.
    ObjSelClick();
    ShowEquation();
    EquDisp->setFocus();
}

// Called after each change to equation_. setPlainText puts the caret at the start and drops any
// selection, so the caret is set again from Caret(), which counts in characters of the shown text.
void TMathsEdit::ShowEquation()
{
    EquDisp->setPlainText(ui::ToQString(equation_.Text()));
    QTextCursor cursor = EquDisp->textCursor();
    cursor.setPosition(equation_.Caret());
    EquDisp->setTextCursor(cursor);
}

// Follows autoRange_ and not the check box, so autoRange_ has to be up to date before the call.
void TMathsEdit::ShowRangeFields()
{
    const bool fixed = autoRange_ == 0;
    MinLabel->setVisible(fixed);
    MaxLabel->setVisible(fixed);
    GStart->setVisible(fixed);
    GEnd->setVisible(fixed);
}

bool TMathsEdit::RangeFieldHasFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == GStart || focus == GEnd);
}

// True ends the event here, false passes it on to the watched widget. The order of the tests
// matters: the list and the range fields get their exceptions before FormKeyUp may claim the key.
bool TMathsEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EquDisp->viewport() && (event->type() == QEvent::MouseButtonRelease ||
                                           event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Turns the mouse position into a text offset. The event stops here, so the text widget
        // does not handle the release itself and the caret ends up where equation_ puts it.
        EquDispClick(EquDisp->cursorForPosition(mouse->position().toPoint()).position());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter in the list inserts the current item, just as a double click does.
        if (watched == ObjList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            ObjListDblClick();
            return true;
        }
        // The list keeps its own arrows; the range fields keep every key.
        if (watched == ObjList && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                                   key->key() == Qt::Key_Home || key->key() == Qt::Key_End))
            return false;
        if (watched == GStart || watched == GEnd)
            return false;
        // A key that ActionOf does not know, such as Tab, gives false and still works in the
        // focused control.
        return FormKeyUp(key->key(), key->modifiers());
    }
    return QDialog::eventFilter(watched, event);
}

// Driven by key presses, so a held key repeats its action. The focus test guards direct calls too:
// typing in a range field must never change the equation.
bool TMathsEdit::FormKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if (RangeFieldHasFocus())
        return false;
    const KeyAction action = ActionOf(key, modifiers);
    switch (action.kind) {
    case KeyAction::None:
        return false;
    case KeyAction::Token:
        equation_.InsertToken(uint16_t(action.token));
        break;
    case KeyAction::Char:
        equation_.TypeChar(action.c);
        break;
    case KeyAction::Delete:
        equation_.Delete();
        break;
    case KeyAction::Backspace:
        equation_.Backspace();
        break;
    case KeyAction::Left:
        equation_.Left();
        break;
    case KeyAction::Right:
        equation_.Right();
        break;
    case KeyAction::Home:
        equation_.Home();
        break;
    case KeyAction::End:
        equation_.End();
        break;
    }
    // Reached by every action but None, so a plain caret move is redrawn as well.
    ShowEquation();
    return true;
}

// Unlike FormKeyUp this does not ask where the focus is: the buttons take none, so a range field
// may still have it while the click is meant for the equation. Moving the focus to the display
// then ends that field's edit, which runs GStartExit or GEndExit.
void TMathsEdit::KeypdClick(int key, Qt::KeyboardModifiers modifiers)
{
    const KeyAction action = ActionOf(key, modifiers);
    if (action.kind == KeyAction::Token)
        equation_.InsertToken(uint16_t(action.token));
    else if (action.kind == KeyAction::Char)
        equation_.TypeChar(action.c);
    ShowEquation();
    EquDisp->setFocus();
}

// The offset is only a request. ClickAt settles the caret, the title shows the caption for it, and
// ShowEquation reads the resulting position back.
void TMathsEdit::EquDispClick(int offset)
{
    equation_.ClickAt(offset);
    setWindowTitle(ui::ToQString(equation_.CursorCaption()));
    ShowEquation();
}

// The rows keep the order of their source, because ObjListClick uses the row number as an index
// into MathsFunctions(). The names in outputs_ are likewise shown as handed in.
void TMathsEdit::ObjSelClick()
{
    ObjList->clear();
    if (FunctionsBtn->isChecked()) {
        // The added space becomes part of the item text, and ObjListDblClick passes that text to
        // FunctionCode.
        for (const auto& f : logmodel::MathsFunctions())
            ObjList->addItem(QString::fromLatin1(f.name) + ' ');
    } else {
        for (const auto& name : outputs_)
            ObjList->addItem(ui::ToQString(name));
    }
    Description->clear();
}

// Only functions have a description; for an output, or with no current row (-1), the label is
// emptied so that no earlier text stays behind.
void TMathsEdit::ObjListClick()
{
    if (!FunctionsBtn->isChecked() || ObjList->currentRow() < 0) {
        Description->clear();
        return;
    }
    const auto& f = logmodel::MathsFunctions()[size_t(ObjList->currentRow())];
    QString text = QString::fromLatin1(f.description);
    // An empty usage adds no second line.
    if (*f.usage)
        text += '\n' + QString::fromLatin1(f.usage);
    Description->setText(text);
}

// Inserts at the equation's caret. The same item text is looked up as a function code or taken as
// an input name, depending on which radio button is checked, so list and button have to agree;
// ObjSelClick sees to that.
void TMathsEdit::ObjListDblClick()
{
    const QListWidgetItem* item = ObjList->currentItem();
    if (!item)
        return;
    const std::string name = ui::FromQString(item->text());
    if (FunctionsBtn->isChecked())
        equation_.InsertToken(logmodel::FunctionCode(name));
    else
        equation_.InsertInput(name);
    ShowEquation();
    EquDisp->setFocus();
}

// Hiding the fields leaves minimum_ and maximum_ as they are, so unticking the box again brings
// back the same range.
void TMathsEdit::AutoCalClick()
{
    autoRange_ = AutoCal->isChecked() ? 1 : 0;
    ShowRangeFields();
}

void TMathsEdit::GStartExit()
{
    // A text that is no number waits for OK, which says why.
    if (const auto typed = components::ReadTypedNumber(*GStart); typed.value)
        minimum_ = *typed.value;
}

// Stores the maximum without comparing it to the minimum, as the user may still be about to change
// the other field; CommitRange compares them.
void TMathsEdit::GEndExit()
{
    if (const auto typed = components::ReadTypedNumber(*GEnd); typed.value)
        maximum_ = *typed.value;
}

bool TMathsEdit::CommitRange()
{
    // The minimum goes first, so minimum_ is current when the maximum is compared with it. With 10
    // and 5 typed, the first pass finds nothing wrong and the second sees 10 > 5 and puts the
    // focus on GEnd. Equal limits pass.
    for (components::TVEdit* box : {GStart, GEnd}) {
        const components::TypedNumber typed = components::ReadTypedNumber(*box);
        std::string why = typed.why;
        if (typed.value)
            (box == GStart ? minimum_ : maximum_) = *typed.value;
        else
            why = (box == GStart ? "Minimum: " : "Maximum: ") + why;
        if (typed.value && box == GEnd && minimum_ > maximum_)
            // As typed: "2E6" would not be what the user sees in the box.
            why = "The minimum (" + ui::FromQString(GStart->text().trimmed()) +
                  ") is above the maximum (" + ui::FromQString(GEnd->text().trimmed()) +
                  "). Nothing was taken.";
        // An empty text means that this box passed. The first box with a message ends the loop, so
        // the user sees one message at a time.
        if (why.empty())
            continue;
        // The message box runs its own event loop, during which the form can be destroyed; its
        // fields may be touched afterwards only if the pointer still holds.
        const QPointer<TMathsEdit> self(this);
        os::ShowMessage(why, "Error", os::MsgIcon::Warning);
        if (self) {
            box->setFocus();
            box->selectAll();
        }
        return false;
    }
    return true;
}

// Accepts only after both checks. Under auto range the hidden fields are not read, so a bad text
// left in one cannot block OK.
void TMathsEdit::OKBtnClick()
{
    if (autoRange_ == 0 && !CommitRange())
        return;
    // Gives the index of an element whose text is no number, or a negative value when all
    // constants could be converted.
    const int bad = equation_.ConvertConstants();
    if (bad >= 0) {
        // Kept open with the constant shown, so nothing typed is lost.
        const std::string text = equation_.Elements()[size_t(bad)].Text;
        equation_.SelectElement(bad);
        ShowEquation();
        const auto& span = equation_.Spans()[size_t(bad)];
        // ShowEquation sets a bare caret, so the selection is made after it. The anchor goes to
        // the start and the position to the end: a span at 4 of length 3 selects the characters
        // from 4 up to 7.
        QTextCursor cursor = EquDisp->textCursor();
        cursor.setPosition(span.start);
        cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
        EquDisp->setTextCursor(cursor);
        os::ShowMessage("'" + text + "' is not a valid number", "Error", os::MsgIcon::Error);
        return;
    }
    accept();
}

// Starts from source_, so whatever the form does not edit, such as the name, comes back unchanged.
logmodel::TMaths TMathsEdit::Result() const
{
    logmodel::TMaths result = source_;
    result.Elements = equation_.Elements();
    result.AutoRange = autoRange_;
    result.Minimum = minimum_;
    result.Maximum = maximum_;
    return result;
}

} // namespace qyr::logshell
