#pragma once

#include "platform/ui/WindowSlot.h"

#include <QWidget>

#include <vector>

class QTextEdit;

namespace qyr::shell {

// One piece of a context text: a heading, a body piece in red, or one in the window-text colour.
struct ContextPiece
{
    enum class Style
    {
        Heading,
        Body,
        WindowText,
    } style;
    const char* text;
};

// The shortcut text of a window kind: 1 map table view (also the log-map and target windows),
// 2 map graph, 3 table view, 4 table graph, 5 option window, 6 parameter window, 7 virtual pot
// box, 8 notes, 9 the context window itself, 10 scalar list; empty for any other kind.
const std::vector<ContextPiece>& ContextShortcutText(int kind);

// The context window: a stay-on-top panel listing the shortcut keys of whichever editor window
// was activated last. Made on its first opening, it stays until the main window ends; closing
// it hides it.
class TContextForm : public QWidget
{
    Q_OBJECT

public:
    // Visible when made; ContextForm() points to it until it is destroyed.
    explicit TContextForm(QWidget* owner);
    ~TContextForm() override;

    // Replaces the text with the window kind's shortcut text; the editors call it from their
    // activation while the context window exists.
    void ShowShortcuts(int kind);
    int ShownKind() const { return shownKind_; }

    QTextEdit* HelpRE = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void FormActivate();
    int shownKind_ = 0;
};

// The context window while it exists; null otherwise.
ui::WindowSlot<TContextForm>& ContextForm();

} // namespace qyr::shell
