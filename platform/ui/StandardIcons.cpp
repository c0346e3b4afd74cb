#include "platform/ui/StandardIcons.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <map>
#include <utility>

namespace qyr::ui {

namespace {

class IconKeepingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        // Of an option the styles look only at the direction (a right-to-left back arrow
        // points the other way).
        const Qt::LayoutDirection direction =
            option ? option->direction : QGuiApplication::layoutDirection();
        const auto key = std::make_pair(int(icon), direction);
        auto kept = icons_.find(key);
        if (kept == icons_.end())
            kept = icons_.emplace(key, QProxyStyle::standardIcon(icon, option, widget)).first;
        return kept->second;
    }

private:
    mutable std::map<std::pair<int, Qt::LayoutDirection>, QIcon> icons_;
};

} // namespace

QStyle* StandardIconKeepingStyle(QStyle* base)
{
    return new IconKeepingStyle(base);
}

void KeepStandardIcons()
{
    // The style the application chose (the platform's, or one named by -style or
    // QT_STYLE_OVERRIDE), made anew for the wrapper to own.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return;
    QApplication::setStyle(StandardIconKeepingStyle(base));
}

} // namespace qyr::ui
