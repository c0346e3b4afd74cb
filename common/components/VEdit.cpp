#include "common/components/VEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolTip>

namespace qyr::components {

TVEdit::TVEdit(QWidget* parent) : QLineEdit(parent)
{
    setText("0");
    settings.DecimalSeparator = UserDecimalSeparator();
    // A refused key changes none of these; whatever does, by the user or by code, ends the
    // entry that held the refusal.
    connect(this, &QLineEdit::textChanged, this, &TVEdit::StartNewEntry);
    connect(this, &QLineEdit::cursorPositionChanged, this, &TVEdit::StartNewEntry);
    connect(this, &QLineEdit::selectionChanged, this, &TVEdit::StartNewEntry);
}

void TVEdit::StartNewEntry()
{
    refusedEntry.clear();
    typedEntry.clear();
}

void TVEdit::ShowRefusal()
{
    // Named with what was typed: the box shows only the part before the refused key.
    if (!refusedEntry.isEmpty())
        QToolTip::showText(mapToGlobal(QPoint(0, height())),
                           "\"" + typedEntry + "\": " + refusedEntry, this);
}

void TVEdit::SetEditType(TEditType type)
{
    const std::string text =
        TextForNewType(settings, type, this->text().toStdString(), currentValue);
    setText(QString::fromStdString(text));
    settings.EditType = type;
    Validate();
}

void TVEdit::SetHexDigits(int digits)
{
    settings.HexDigits = std::max(digits, 0);
}

void TVEdit::SetHexPrefix(bool value)
{
    const std::string text =
        TextForHexPrefix(settings, value, this->text().toStdString(), currentValue);
    setText(QString::fromStdString(text));
    settings.HexPrefix = value;
}

TVEError TVEdit::Validate()
{
    const VEditResult r = ValidateText(settings, text().toStdString());
    setText(QString::fromStdString(r.Text));
    currentValue = r.Value;
    StartNewEntry(); // the text was taken as it stands
    emit validated(r.Code);
    return r.Code;
}

void TVEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An entry that held a refused character goes on as it is: whoever takes the box on
        // Return must see the refusal, not the digits around it validated into a number.
        if (refusedEntry.isEmpty() && !keepsTypedText)
            Validate();
        QLineEdit::keyPressEvent(event); // the form's Enter handling still sees the key
        return;
    }
    const QString typed = event->text();
    const bool control = typed.isEmpty() || typed.at(0).category() == QChar::Other_Control ||
                         (event->modifiers() & Qt::ControlModifier);
    if (control) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!refusedEntry.isEmpty()) {
        // The fraction of a refused point: taken, it would join the whole part unseen. It is
        // kept with the entry as typed, which the refusal names.
        typedEntry.insert(typedEntryCaret, typed);
        typedEntryCaret += int(typed.size());
        ShowRefusal();
        return;
    }
    const auto refuse = [&](const QString& why) {
        QApplication::beep();
        // The entry as typed: the text with this key where it went.
        QString entry = text();
        int caret = cursorPosition();
        if (hasSelectedText()) {
            caret = selectionStart();
            entry.remove(caret, int(selectedText().size()));
        }
        entry.insert(caret, typed);
        refusedEntry = why;
        typedEntry = entry;
        typedEntryCaret = caret + int(typed.size());
        ShowRefusal();
        emit refused(why);
    };
    for (const QChar c : typed) {
        if (CharAllowed(settings, c.unicode()))
            continue;
        const QString why = QString::fromStdString(RefusalText(settings, c.unicode()));
        if (!why.isEmpty())
            refuse(why);
        return;
    }
    // A digit beyond the limit is refused like any other key: dropped silently, "FFFF0" would
    // be taken as FFFF.
    const int limit = MaxTextLength();
    if (limit > 0 && text().size() - selectedText().size() + typed.size() > limit) {
        refuse(QString::fromStdString(LengthRefusalText(settings)));
        return;
    }
    QString put;
    for (const QChar c : typed)
        put += QChar(char16_t(CharTyped(settings, c.unicode())));
    switch (charCase) {
    case ecUpperCase:
        insert(put.toUpper());
        break;
    case ecLowerCase:
        insert(put.toLower());
        break;
    case ecNormal:
        insert(put);
        break;
    }
}

void TVEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A popup (the context menu) or another window taking the focus does not leave the box.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
        !keepsTypedText)
        Validate();
}

} // namespace qyr::components
