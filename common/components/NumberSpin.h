#pragma once

#include <QSpinBox>

namespace qyr::components {

// A spin box for a count or a whole value that keeps what the user types. A text the box cannot
// take (beyond its range, a fraction, a comma, letters) stays as typed, Return and leaving the
// box included, for the window's commit to refuse with the reason (ReadTypedNumber): a plain
// spin box drops such a key unseen ("25" showing "2" where 20 is the most) and goes back to the
// previous value when left, so the window would take a number nobody typed.
class TNumberSpin : public QSpinBox
{
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

    // Whether the text is a value of the range as it stands.
    bool HoldsValue() const;

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace qyr::components
