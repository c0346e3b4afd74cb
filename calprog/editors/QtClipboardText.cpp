/*
 * Implements the clipboard text port on Qt's application clipboard, converting between QString and
 * the program's strings on each call and holding no text itself.
 */
#include "calprog/editors/QtClipboardText.h"

#include "platform/ui/Text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>

namespace qyr::editors {

namespace {

class QtClipboardText : public ClipboardTextPort
{
public:
    void SetText(const std::string& text) override
    {
        QGuiApplication::clipboard()->setText(ui::ToQString(text));
    }
    std::optional<std::string> Text() const override
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // A clipboard without text, such as one holding only an image, gives nothing rather than
        // an empty string.
        if (!data || !data->hasText())
            return std::nullopt;
        return ui::FromQString(data->text());
    }
    char DecimalSeparator() const override
    {
        // Only a single ASCII character is passed on, such as a comma; the Arabic separator U+066B
        // becomes a point.
        const QString point = QLocale().decimalPoint();
        // A separator outside the 8-bit range cannot stand in our texts.
        return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
    }
};

} // namespace

std::unique_ptr<ClipboardTextPort> MakeQtClipboardText()
{
    return std::make_unique<QtClipboardText>();
}

} // namespace qyr::editors
