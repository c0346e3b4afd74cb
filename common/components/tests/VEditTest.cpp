#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"

#include <QFocusEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

using namespace qyr::components;

namespace {

// The text and code after validating a text.
std::pair<std::string, int> Validated(TVEdit& edit, const char* text)
{
    QSignalSpy spy(&edit, &TVEdit::validated);
    edit.setText(text);
    edit.Validate();
    EXPECT_EQ(spy.count(), 1) << text;
    const int code = spy.isEmpty() ? -1 : spy.takeFirst().at(0).toInt();
    return {edit.text().toStdString(), code};
}

} // namespace

TEST(TVEdit, ValidateShowsTheTextAndReportsTheCode)
{
    TVEdit edit;
    EXPECT_EQ(edit.text(), "0");
    EXPECT_EQ(edit.EditType(), etInteger);
    EXPECT_EQ(Validated(edit, "2.5"), std::make_pair(std::string("2"), 0));
    EXPECT_EQ(Validated(edit, "3.5"), std::make_pair(std::string("4"), 0));
    EXPECT_DOUBLE_EQ(edit.CurrentDoubleValue(), 4.0);

    edit.SetImposeLimits(true);
    edit.SetMin(0);
    edit.SetMax(100);
    EXPECT_EQ(Validated(edit, "150"), std::make_pair(std::string("100"), 2));
    EXPECT_EQ(Validated(edit, "-5"), std::make_pair(std::string("0"), 1));
    EXPECT_EQ(Validated(edit, "abc"), std::make_pair(std::string("0"), 3));
    EXPECT_EQ(Validated(edit, "99999999999"), std::make_pair(std::string("100"), 2));
    EXPECT_DOUBLE_EQ(edit.CurrentDoubleValue(), 100.0);
    edit.SetImposeLimits(false);
    EXPECT_EQ(Validated(edit, "-99999999999"), std::make_pair(std::string("-2147483648"), 0));

    edit.resize(120, edit.sizeHint().height());
    edit.setText("1234");
    WriteScreenshot(edit, "TVEdit");
}

TEST(TVEdit, HexadecimalBoxes)
{
    TVEdit edit;
    edit.setText("1000");
    edit.Validate();
    edit.SetHexDigits(2);
    edit.SetEditType(etHex); // the held value in hexadecimal, more digits than HexDigits
    EXPECT_EQ(edit.text(), "3E8");
    EXPECT_EQ(edit.MaxTextLength(), 2);
    EXPECT_EQ(Validated(edit, "ff"), std::make_pair(std::string("FF"), 0));
    EXPECT_EQ(Validated(edit, "3E8"), std::make_pair(std::string("3E8"), 0)); // never cut

    edit.setText("1F");
    edit.SetEditType(etInteger);
    EXPECT_EQ(edit.text(), "31");
    EXPECT_EQ(edit.MaxTextLength(), 0);

    edit.SetEditType(etHex);
    edit.SetHexPrefix(true);
    EXPECT_EQ(edit.text(), "0x1F");
    EXPECT_EQ(edit.MaxTextLength(), 0);
    EXPECT_EQ(Validated(edit, "0x1F").second, 0);
    EXPECT_DOUBLE_EQ(edit.CurrentDoubleValue(), 31.0);
    EXPECT_EQ(Validated(edit, "10"), std::make_pair(std::string("0x0A"), 0));
    EXPECT_DOUBLE_EQ(edit.CurrentDoubleValue(), 10.0);
    edit.SetHexPrefix(false);
    EXPECT_EQ(edit.text(), "0A");
    EXPECT_EQ(edit.MaxTextLength(), 2);
}

TEST(TVEdit, TypingIsFilteredAndUpperCase)
{
    const struct
    {
        TEditType type;
        bool prefix;
        const char* typed;
        const char* shown;
    } cases[] = {
        {etInteger, false, "-1.5x", "-1"}, // the fraction goes with its refused point
        {etInteger, false, "a-1.5x", ""},  // a letter is refused with a word, the rest with it
        {etFloat, false, "1,5e.2", "1"},   // a comma is no point here: the rest goes with it
        {etHex, false, "1fz9", "1F"},      // two digits at most
        {etHex, true, "0x1fG", "0X1F"},
    };
    for (const auto& c : cases) {
        TVEdit edit;
        edit.SetHexPrefix(c.prefix);
        edit.SetEditType(c.type);
        edit.clear();
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.typed;
    }

    // A selected text makes room for what replaces it.
    TVEdit hex;
    hex.SetEditType(etHex);
    hex.setText("AB");
    hex.selectAll();
    QTest::keyClicks(&hex, "c");
    EXPECT_EQ(hex.text(), "C");
}

// A point typed into a whole-number or hexadecimal box, a comma into a real box where the comma
// is not the user's decimal separator, or a letter into a decimal box, is refused with a word
// beside the box, and so are the digits typed after it, so "12.5" never becomes 125, "12,5" never
// 125 and "0x10" never 010; every other refused character (a G in a hexadecimal box) is said
// too, and what a box takes says nothing.
TEST(TVEdit, APointTypedIntoAWholeNumberBoxIsRefusedWithAWord)
{
    const std::string whole = "Whole numbers only: a decimal point cannot be typed here.";
    const std::string hex = "Whole hexadecimal numbers only: a point cannot be typed here.";
    const std::string comma =
        "A comma is not a decimal point here: type a point (.) before the decimals.";
    const std::string letter = "Decimal numbers only: a letter cannot be typed here.";
    const std::string hexNumber = "Decimal numbers only: a hexadecimal number cannot be "
                                  "typed here; type it in decimal.";
    const std::string hexDigits = "Hexadecimal digits only (0-9 and A-F): \"G\" cannot be typed "
                                  "here.";
    const std::string negative =
        "Hexadecimal numbers are never negative: a minus cannot be typed here.";
    const std::string plus = "Numbers only: \"+\" cannot be typed here.";
    const std::string length = "At most 4 hexadecimal digits can be typed here.";
    const struct
    {
        TEditType type;
        const char* typed;
        const char* shown;
        const std::string* said;
    } cases[] = {
        {etInteger, "12.5", "12", &whole},
        {etInteger, "3,2", "3", &whole},
        {etInteger, "-7a", "-7", &letter},
        {etFloat, "12.5", "12.5", nullptr},
        {etInteger, "0x10", "0", &hexNumber},
        {etFloat, "0x1F", "0", &hexNumber},
        {etFloat, "1F", "1", &letter},
        {etHex, "1G", "1", &hexDigits},
        {etHex, "-1", "", &negative},
        {etInteger, "5+3", "5", &plus},
        {etInteger, "010", "010", nullptr},
        {etHex, "1.", "1", &hex},
        {etInteger, "1500.57", "1500", &whole},
        {etFloat, "12,5", "12", &comma},
        {etHex, "1F.8", "1F", &hex},
        {etHex, "1,8", "1", &hex},
        {etHex, "FFFF0", "FFFF", &length}, // dropped silently, FFFF would be taken
        {etHex, "ABCDEF", "ABCD", &length},
    };
    for (const auto& c : cases) {
        TVEdit edit;
        edit.SetHexDigits(4);
        edit.SetEditType(c.type);
        edit.clear();
        edit.show();
        QSignalSpy refused(&edit, &TVEdit::refused);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(refused.count(), c.said ? 1 : 0) << c.typed;
        EXPECT_EQ(edit.RefusedEntry().isEmpty(), !c.said) << c.typed;
        if (c.said && !refused.isEmpty()) {
            const QString why = refused.first().at(0).toString();
            EXPECT_EQ(why.toStdString(), *c.said) << c.typed;
            EXPECT_EQ(edit.RefusedEntry(), why) << c.typed;
            // Named with the whole entry as typed, not the part the box shows.
            EXPECT_EQ(edit.TypedEntry().toStdString(), c.typed);
            EXPECT_EQ(QToolTip::text(), "\"" + QString(c.typed) + "\": " + why) << c.typed;
        }
        QToolTip::hideText();
    }
}

// The refusal lasts while the user goes on typing where the point was refused; any change of
// the text, the caret or the selection, by a key or by code, starts a new entry that takes
// digits again.
TEST(TVEdit, ARefusedEntryEndsWhenTheTextOrCaretChanges)
{
    const struct
    {
        const char* name;
        std::function<void(TVEdit&)> change;
        const char* shown; // after the change and "7" typed
    } cases[] = {
        {"Backspace", [](TVEdit& e) { QTest::keyClick(&e, Qt::Key_Backspace); }, "1507"},
        {"Left", [](TVEdit& e) { QTest::keyClick(&e, Qt::Key_Left); }, "15070"},
        {"select all", [](TVEdit& e) { QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier); }, "7"},
        {"text set by code", [](TVEdit& e) { e.setText("42"); }, "427"},
        {"validation", [](TVEdit& e) { e.Validate(); }, "15007"},
    };
    for (const auto& c : cases) {
        TVEdit edit;
        edit.clear();
        edit.show();
        QTest::keyClicks(&edit, "1500.5");
        ASSERT_FALSE(edit.RefusedEntry().isEmpty()) << c.name;
        // A modifier alone changes nothing: the entry is still the refused one.
        QTest::keyClick(&edit, Qt::Key_Shift);
        QTest::keyClick(&edit, Qt::Key_9);
        ASSERT_EQ(edit.text(), "1500") << c.name;
        c.change(edit);
        EXPECT_TRUE(edit.RefusedEntry().isEmpty()) << c.name;
        QTest::keyClick(&edit, Qt::Key_7);
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.name;
        QToolTip::hideText();
    }
}

TEST(TVEdit, EnterAndLeavingTheBoxValidate)
{
    TVEdit edit;
    QSignalSpy validated(&edit, &TVEdit::validated);
    QSignalSpy returned(&edit, &QLineEdit::returnPressed);
    edit.setText("2.5");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "2");
    EXPECT_EQ(validated.count(), 1);
    EXPECT_EQ(returned.count(), 1); // passed on after validating

    edit.setText("7.5");
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&edit, &popup);
    EXPECT_EQ(edit.text(), "7.5"); // a context menu does not leave the box
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &tab);
    EXPECT_EQ(edit.text(), "8");
    EXPECT_EQ(validated.count(), 2);

    // Return after a refused point: the digits around it are no number the user typed, so the
    // entry reaches whoever takes it on Return still refused, not validated into "12".
    edit.clear();
    QTest::keyClicks(&edit, "12.5");
    ASSERT_FALSE(edit.RefusedEntry().isEmpty());
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(edit.RefusedEntry().isEmpty());
    EXPECT_EQ(validated.count(), 2);
    EXPECT_EQ(returned.count(), 2);
    QToolTip::hideText();
}

// A box whose window reads the text itself keeps what was typed on Return and on leaving: an
// unreadable text, one beyond the limits and a value in the item's own format reach the window
// as typed, never as the box's minimum, its limit or its shortest form.
TEST(TVEdit, ABoxThatKeepsTypedTextLeavesItForTheWindow)
{
    const struct
    {
        TEditType type;
        const char* typed;
        const char* validated; // what the box would have made of it
    } cases[] = {
        {etFloat, "", "0"},     {etFloat, "1.2.3", "0"},  {etFloat, "-", "0"},
        {etFloat, ".", "0"},    {etFloat, "8.00", "8"},   {etInteger, "300", "255"},
        {etInteger, "-5", "0"}, {etHex, "0x1FF", "0xFF"}, {etHex, "0xZZ", "0x00"},
    };
    for (const auto& c : cases) {
        for (const bool byReturn : {true, false}) {
            SCOPED_TRACE(std::string(c.typed) + (byReturn ? " Return" : " Tab"));
            TVEdit edit;
            edit.SetEditType(c.type);
            if (c.type == etHex)
                edit.SetHexPrefix(true);
            edit.SetMin(0);
            edit.SetMax(255);
            edit.SetImposeLimits(true);
            edit.setText(c.typed);
            TVEdit plain;
            plain.SetEditType(c.type);
            if (c.type == etHex)
                plain.SetHexPrefix(true);
            plain.SetMin(0);
            plain.SetMax(255);
            plain.SetImposeLimits(true);
            plain.setText(c.typed);
            edit.SetKeepsTypedText(true);
            QSignalSpy returned(&edit, &QLineEdit::returnPressed);
            for (TVEdit* box : {&edit, &plain}) {
                if (byReturn) {
                    QTest::keyClick(box, Qt::Key_Return);
                } else {
                    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
                    QApplication::sendEvent(box, &tab);
                }
            }
            EXPECT_EQ(edit.text(), c.typed);
            EXPECT_EQ(plain.text(), c.validated); // the ordinary box still validates
            EXPECT_EQ(returned.count(), byReturn ? 1 : 0);
        }
    }
}

// Numbers are shown with the point whatever the locale; under a comma-decimal locale the comma
// the user types is the decimal point, in the box and in a pasted text.
TEST(TVEdit, ACommaIsTheDecimalPointOnlyUnderACommaDecimalLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup";
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    TVEdit edit;
    const auto integer = Validated(edit, "2.5");
    edit.SetEditType(etFloat);
    const auto real = Validated(edit, "2.5");
    const auto pasted = Validated(edit, "2,25");
    edit.clear();
    QTest::keyClicks(&edit, "1,5");
    const QString typed = edit.text();
    const bool refusedUnderComma = !edit.RefusedEntry().isEmpty();
    edit.Validate();
    const double value = edit.CurrentDoubleValue();

    TVEdit hex;
    hex.SetHexDigits(4);
    hex.SetEditType(etHex);
    hex.clear();
    QTest::keyClicks(&hex, "1F,8");
    const QString hexTyped = hex.text();
    const bool hexRefused = !hex.RefusedEntry().isEmpty();

    QLocale::setDefault(qtBefore);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(integer, std::make_pair(std::string("2"), 0));
    EXPECT_EQ(real, std::make_pair(std::string("2.5"), 0));
    EXPECT_EQ(pasted, std::make_pair(std::string("2.25"), 0));
    EXPECT_EQ(typed, "1.5");
    EXPECT_FALSE(refusedUnderComma);
    EXPECT_DOUBLE_EQ(value, 1.5);
    EXPECT_EQ(hexTyped, "1F");
    EXPECT_TRUE(hexRefused);

    // Elsewhere a comma is refused whole, typed or pasted.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TVEdit point;
    point.SetEditType(etFloat);
    point.clear();
    QTest::keyClicks(&point, "1,5");
    const QString pointTyped = point.text();
    const bool pointRefused = !point.RefusedEntry().isEmpty();
    const auto pointPasted = Validated(point, "2,25");
    QLocale::setDefault(qtBefore);
    EXPECT_EQ(pointTyped, "1");
    EXPECT_TRUE(pointRefused);
    EXPECT_EQ(pointPasted.second, int(veUnreadable));
}
