#include "common/components/NumberSpin.h"

#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace qyr::components {

bool TNumberSpin::HoldsValue() const
{
    QString text = lineEdit()->displayText();
    int pos = 0;
    // Through the box's own rules, a subclass's stricter ones included.
    return validate(text, pos) == QValidator::Acceptable;
}

QValidator::State TNumberSpin::validate(QString& text, int& pos) const
{
    // Anything typed stays in the box; the commit says why it is no value of the range.
    return QSpinBox::validate(text, pos) == QValidator::Acceptable ? QValidator::Acceptable
                                                                   : QValidator::Intermediate;
}

void TNumberSpin::fixup(QString&) const
{
    // Left as typed: the nearest or previous value is not what the user typed.
}

void TNumberSpin::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !HoldsValue()) {
        // The window's commit (its default button) sees the text as typed.
        event->ignore();
        emit editingFinished();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TNumberSpin::focusOutEvent(QFocusEvent* event)
{
    if (HoldsValue()) {
        QSpinBox::focusOutEvent(event);
        return;
    }
    // The spin box's own leave would put the previous value back.
    QCoreApplication::sendEvent(lineEdit(), event);
    QWidget::focusOutEvent(event);
    emit editingFinished();
}

TypedNumber ReadTypedNumber(const TVEdit& box)
{
    const bool refused = !box.RefusedEntry().isEmpty();
    return ReadTypedNumber(box.Settings(), (refused ? box.TypedEntry() : box.text()).toStdString(),
                           box.RefusedEntry().toStdString());
}

TypedNumber ReadTypedNumber(const QSpinBox& spin)
{
    VEditSettings settings;
    settings.EditType = etInteger;
    settings.Min = spin.minimum();
    settings.Max = spin.maximum();
    settings.ImposeLimits = true;
    settings.DecimalSeparator = UserDecimalSeparator();
    return ReadTypedNumber(settings, spin.cleanText().toStdString());
}

} // namespace qyr::components
