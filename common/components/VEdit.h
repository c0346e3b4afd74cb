#pragma once

#include "common/components/VEditRules.h"

#include <QLineEdit>

namespace qyr::components {

// A numeric edit box: integer, floating-point or hexadecimal, with optional limits. Leaving
// the box or pressing Enter validates it (Enter passes an entry that held a refused character
// on unvalidated, still refused, for its reader to say so); every validation reports its code
// through validated(), so a text that could not be read (code 3) is never silently taken as a
// number. Typing is filtered to the characters the type allows and appears in upper case.
class TVEdit : public QLineEdit
{
    Q_OBJECT

public:
    enum TCharCase
    {
        ecNormal,
        ecUpperCase,
        ecLowerCase
    };

    explicit TVEdit(QWidget* parent = nullptr);

    TEditType EditType() const { return settings.EditType; }
    // Rewrites the text for the new type (see TextForNewType), then validates.
    void SetEditType(TEditType type);
    double Min() const { return settings.Min; }
    void SetMin(double value) { settings.Min = value; }
    double Max() const { return settings.Max; }
    void SetMax(double value) { settings.Max = value; }
    bool ImposeLimits() const { return settings.ImposeLimits; }
    void SetImposeLimits(bool value) { settings.ImposeLimits = value; }
    int HexDigits() const { return settings.HexDigits; }
    void SetHexDigits(int digits);
    bool HexPrefix() const { return settings.HexPrefix; }
    // In a hexadecimal box puts "0x" before the text or rewrites it without one.
    void SetHexPrefix(bool value);
    const VEditSettings& Settings() const { return settings; }
    TCharCase CharCase() const { return charCase; }
    void SetCharCase(TCharCase value) { charCase = value; }
    // A box whose window reads and checks the text itself (a box that writes to a calibration):
    // Return and leaving the box then leave the text as typed. Validated there, a text the box
    // cannot read would become its minimum and one beyond its limits the limit, and the window
    // would take that number for the one the user typed; a value shown in the item's own format
    // ("8.00") would be rewritten in the box's ("8").
    bool KeepsTypedText() const { return keepsTypedText; }
    void SetKeepsTypedText(bool value) { keepsTypedText = value; }

    // The value of the last validation.
    double CurrentDoubleValue() const { return currentValue; }
    void SetCurrentDoubleValue(double value) { currentValue = value; }

    // The most characters typing may put in the box, 0 for no limit. Unlike QLineEdit's own
    // limit it never cuts a text set by code, which may need more digits than HexDigits.
    int MaxTextLength() const { return components::MaxTextLength(settings); }

    // Reads, limits and rewrites the text, stores the value and reports the code.
    TVEError Validate();

    // The word said for a character refused while this entry was typed (a decimal point in a
    // whole-number box), empty when none was. The digits typed after it are refused too, so
    // the text no longer says what the user meant: a commit must refuse the whole entry. Any
    // change of the text, caret or selection, and a validation, start a new entry.
    const QString& RefusedEntry() const { return refusedEntry; }
    // The entry as the user typed it, the refused character and the keys after it included
    // ("0x10" where the box shows "0"); empty when nothing was refused.
    const QString& TypedEntry() const { return typedEntry; }
    // Shows the refusal's word beside the box again.
    void ShowRefusal();

signals:
    void validated(int code);
    // A typed character refused with a word (RefusalText), which the box shows beside itself.
    void refused(const QString& why);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    using QLineEdit::setMaxLength; // the box keeps its own limit (MaxTextLength)

    void StartNewEntry();

    VEditSettings settings;
    double currentValue = 0;
    QString refusedEntry;
    QString typedEntry;
    int typedEntryCaret = 0; // where the next refused key goes into typedEntry
    TCharCase charCase = ecUpperCase;
    bool keepsTypedText = false;
};

} // namespace qyr::components
