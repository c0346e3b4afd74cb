/*
 * Moves focus to an editor, then replays a key press in it before returning.
 */
#include "common/components/EditorKey.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qyr::components {

void PassKeyToEditor(QWidget& editor, const QKeyEvent& key)
{
    editor.setFocus();
    QKeyEvent copy(QEvent::KeyPress, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                   key.count());
    // sendEvent returns once the event is handled, so a copy on the stack suffices.
    QCoreApplication::sendEvent(&editor, &copy);
}

} // namespace qyr::components
