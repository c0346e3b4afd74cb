/*
 * Keeps a fixed table of styled shortcut texts, one per window kind, and shows one at a time in a
 * read-only text box. Each change of text goes through ShowShortcuts, which looks the kind up,
 * clears the box and writes the pieces in order. The constructor enters the window in the shared
 * ContextForm slot, and from then on other code can reach it there. Gaining activation puts the
 * window's own text back, replacing what was shown before.
 */
#include "calprog/shell/Contextwnd.h"
#include "platform/ui/WindowSlot.h"

#include <QEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qyr::shell {

namespace {

constexpr auto Heading = ContextPiece::Style::Heading;
constexpr auto Body = ContextPiece::Style::Body;
constexpr auto WindowText = ContextPiece::Style::WindowText;

// The kind the context window shows for itself.
constexpr int OwnKind = 9;

} // namespace

// clang-format off
const std::vector<ContextPiece>& ContextShortcutText(int kind)
{
    // The position in this array is the kind less one, so an entry added anywhere but at the end
    // renumbers those after it. The table is built on the first call and lives until the program
    // ends, so returned references stay valid.
    static const std::vector<ContextPiece> texts[] = {
        // 1
        {{Heading, "Map Window Shortcut Keys\n"}, {Body, "Cursor keys"}, {WindowText, " - move current site\n"}, {Body, "Shift + cursor keys - select area\nPg up/down - move to top or bottom\nCtrl up/down - increase/decrease site value\nCtrl Shift up/down - large inc/dec site value\nAlt cursor key - copy current site to next site\nz - zooms table\ns - switch to graphical view\nf - follow/stop following ECU"}},
        // 2
        {{Heading, "Map Graph Shortcut Keys\n"}, {Body, "Cursor keys - move current site\nShift + cursor keys - move map\nCtrl + cursor keys - rotate map\nz - zoom in\nx - zoom out\n1 to 4 - change viewing type\nr - reflect map\n+/- - increase/decrease map value\nCtrl +/- - large inc/dec map value\n"}},
        // 3
        {{Heading, "Table Window Shortcut Keys\n"}, {Body, "Cursor keys - move current sites\nShift + cursor keys - select area\nCtrl up/down - increase/decrease site value\nCtrl Shift up/down - large inc/dec site value\nAlt cursor key - copy current site to next site\nz - zooms table\ns - switch to graphical view\nf - follow/stop following ECU"}},
        // 4
        {{Heading, "Table Graph Shortcut Keys\n"}, {Body, "Cursor keys (left and right) - move sites\nShift + cursor keys\n+/- - increase/decrease site value\ns - switch to table view"}},
        // 5
        {{Heading, "Option Window Shortcut Keys\n"}, {Body, "+/- - increase/decrease site value\nCursor keys (up and down) - change options\nf - move to find option list box\n"}},
        // 6
        {{Heading, "Parameter Window Shortcut Keys\n"}, {Body, "With parameter name highlighted:\n  Cursor keys (up and down) - change selected parameter\n  Tab/Shift + Tab - move to next/previous parameter\n  Delete - remove current parameter\nWith value highlighted:\n  Cursor keys (up and down) - increase/decrease value\n  Ctrl p - program site (programmable parameters only\n"}},
        // 7
        {{Heading, "Virtual Potbox Shortcut Keys\n"}, {Body, "Tab/Shift + Tab - move to next/previous potbox\n+/- - increase/decrease value\nCursor keys (up and down) - increase/decrease value\nCtrl + cursor keys - large increase/decrease of value\np - program map"}},
        // 8
        {{Heading, "Notes Shortcut Keys\n"}, {Body, "Type in the notes required."}},
        // 9
        {{Heading, "Context Window Help\n"}, {Body, "This window is designed to aid you by showing all shortcut keys that are available for the selected window. To see context sensitive help regarding a particular window select that window and the information given here will change to show all keyboard shortcuts.\n\nUseful shortcut keys for Windows include:\n\nCtrl + Tab - Cycle forwards through the currently open windows\nCtrl + Shift + Tab - Cycle backwards through the currently open windows\nCtrl + F3 - Shows notes window for the current calibration\nCtrl + F4 - Close the currently active window\nAlt + Tab - Cycle forwards through active applications\nAlt + Shift + Tab - Cycle backwards through active applications\nAlt + F4 - Close the currently active application\n"}},
        // 10
        {{Heading, "Option Window List Shortcut Keys\n"}, {Body, "With option name highlighted:\n  Cursor keys (up and down) - change selected option\n  Tab/Shift + Tab - move to next/previous option\n  Delete - remove current option\nWith value highlighted:\n  Cursor keys (up and down) - increase/decrease value\n"}},
    };
    // The function returns a reference, so an unknown kind needs an empty list that outlives the
    // call.
    static const std::vector<ContextPiece> none;
    // Kind 1 gives texts[0] and kind 10 gives texts[9]; 0 or 11 gives the empty list. The upper
    // bound is written by hand and has to grow with the table.
    return kind >= 1 && kind <= 10 ? texts[kind - 1] : none;
}
// clang-format on

ui::WindowSlot<TContextForm>& ContextForm()
{
    static ui::WindowSlot<TContextForm> form;
    return form;
}

TContextForm::TContextForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("ContextForm");
    setWindowTitle("Context Sensitive Help Window");
    HelpRE = new QTextEdit(this);
    HelpRE->setObjectName("HelpRE");
    HelpRE->setReadOnly(true);
    HelpRE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HelpRE);
    resize(300, 320);
    // Set before show(), so code that runs while the window is being shown already finds it
    // through the slot.
    ContextForm() = this;
    show();
    // Shown, it is the active window: its own text, until an editor is activated.
    FormActivate();
}

TContextForm::~TContextForm() = default;

void TContextForm::ShowShortcuts(int kind)
{
    // Stored before the lookup and without a range check: a kind such as 11 empties the box, yet
    // ShownKind() still returns 11.
    shownKind_ = kind;
    HelpRE->clear();
    QTextCharFormat heading;
    heading.setFontPointSize(12);
    heading.setFontWeight(QFont::Bold);
    // Taken from the active colour group by name, so the heading looks the same when this window
    // is not the active one.
    heading.setForeground(palette().color(QPalette::Active, QPalette::Highlight));
    QTextCharFormat body;
    body.setFontPointSize(7);
    body.setFontWeight(QFont::Normal);
    body.setForeground(Qt::red);
    // Copied from body once its size and weight are set, so the two differ in colour alone.
    QTextCharFormat windowText = body;
    windowText.setForeground(palette().color(QPalette::WindowText));

    // A cursor of its own on the document; the box's visible cursor is put in place separately at
    // the end.
    QTextCursor cursor(HelpRE->document());
    bool first = true;
    for (const ContextPiece& piece : ContextShortcutText(kind)) {
        // Every piece is a line of its own.
        if (!first)
            cursor.insertBlock();
        // The break goes between pieces, not before the first, which would leave a blank line on
        // top. A newline inside a piece also starts a new block, so a heading ending in one is
        // followed by an empty line before the next piece.
        first = false;
        const QTextCharFormat& format = piece.style == ContextPiece::Style::Heading ? heading
                                        : piece.style == ContextPiece::Style::Body  ? body
                                                                                    : windowText;
        // Each byte becomes one character, so the table's texts have to stay within Latin-1.
        cursor.insertText(QString::fromLatin1(piece.text), format);
    }
    // Brings the view back to the heading when the text is longer than the box.
    HelpRE->moveCursor(QTextCursor::Start);
}

void TContextForm::changeEvent(QEvent* event)
{
    // This event comes on losing activation as well as on gaining it. Without the isActiveWindow()
    // test, switching to another window would also overwrite the text with the window's own.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TContextForm::FormActivate()
{
    // Uses the same path as the editors, so ShownKind() becomes 9 here.
    ShowShortcuts(OwnKind);
}

} // namespace qyr::shell
