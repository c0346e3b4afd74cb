#pragma once

#include <QLineEdit>

#include <algorithm>

namespace qyr::editors {

// Either minus key makes the cell editor's value negative and either plus key positive, wherever
// the caret stands; the caret stays by the digit it was at.
inline void SetEntrySign(QLineEdit& box, bool negative)
{
    const QString text = box.text();
    const int caret = box.cursorPosition();
    if (negative && !text.startsWith('-')) {
        box.setText("-" + text);
        box.setCursorPosition(caret + 1);
    } else if (!negative && text.startsWith('-')) {
        box.setText(text.mid(1));
        box.setCursorPosition(std::max(caret - 1, 0));
    }
}

} // namespace qyr::editors
