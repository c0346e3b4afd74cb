/*
 * Keeps a numbered list of template files and icons in the registry and shows such entries as
 * paired tool-bar buttons and menu items. TemplateButtonList picks its key once, on construction,
 * from the ECU type and version, and its reads and writes then go there. TemplateHolder knows
 * nothing of the registry: its caller passes number, icon and caption to Add. For a rebuild,
 * Clear(true) empties the bar of template and fixed buttons, Add puts the templates back, and
 * ReattachFixedButtons then sets the fixed ones in front. Numbers run from 1, the holder's arrays
 * from 0.
 */
#include "calprog/shell/TemplateButtons.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/RegFunc.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QWidget>

#include <cstring>
#include <filesystem>

namespace qyr::shell {

namespace RegLayout = qyr::model::RegLayout;

namespace {

std::string FileValue(int n)
{
    return RegLayout::EcuTempFName + std::to_string(n);
}

std::string IconValue(int n)
{
    return RegLayout::EcuTempIcon + std::to_string(n);
}

// Picture i of the list: a coloured tile with one of a few marks, so neighbouring images differ.
QPixmap DrawTemplateIcon(int index)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // 47 and 360 share no factor, so no hue repeats within the list: index 8 gives 376 % 360 = 16.
    // Saturation cycles through 160, 190 and 220.
    const QColor base = QColor::fromHsv((index * 47) % 360, 160 + (index % 3) * 30, 200);
    painter.setPen(base.darker(160));
    painter.setBrush(base);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The mark changes every twelve images and starts over after 72: index 15 gets the circle,
    // index 75 the square again.
    switch ((index / 12) % 6) {
    case 0:
        painter.drawRect(QRectF(4.5, 4.5, 7, 7));
        break;
    case 1:
        painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        break;
    case 2:
        painter.drawLine(QPointF(4, 12), QPointF(12, 4));
        break;
    case 3:
        painter.drawLine(QPointF(4, 8), QPointF(12, 8));
        painter.drawLine(QPointF(8, 4), QPointF(8, 12));
        break;
    case 4:
        painter.drawPolyline(
            QPolygonF({QPointF(3, 11), QPointF(6, 6), QPointF(9, 9), QPointF(13, 4)}));
        break;
    default:
        painter.drawLine(QPointF(4, 5), QPointF(12, 5));
        painter.drawLine(QPointF(4, 8), QPointF(12, 8));
        painter.drawLine(QPointF(4, 11), QPointF(12, 11));
        break;
    }
    // Dots for the place within the group of twelve.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Index 15 gets three dots. Remainders 6 to 11 all show six, so there only the colour tells
    // neighbours apart.
    for (int dot = 0; dot < index % 12 && dot < 6; ++dot)
        painter.drawRect(QRectF(2 + dot * 2, 13, 1, 1));
    return picture;
}

} // namespace

const std::vector<QIcon>& TemplateIcons()
{
    // Drawn once, on the first call, which needs a running GUI application because pixmaps cannot
    // be made before it.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> made;
        made.reserve(TemplateIconCount);
        for (int i = 0; i < TemplateIconCount; ++i)
            made.emplace_back(DrawTemplateIcon(i));
        return made;
    }();
    return icons;
}

QIcon TemplateIcon(int index)
{
    if (index < 0 || index >= TemplateIconCount)
        return {};
    return TemplateIcons()[index];
}

// The type fills the first 8 characters of the identity and the version the next 5. Each may end
// early at a null, and strnlen keeps a completely filled field from running into what follows.
std::string TemplateButtonList::CurrentType()
{
    TMainForm* form = MainForm();
    return form ? std::string(form->State().EcuIdentity.data(),
                              strnlen(form->State().EcuIdentity.data(), 8))
                : std::string();
}

std::string TemplateButtonList::CurrentVersion()
{
    TMainForm* form = MainForm();
    return form ? std::string(form->State().EcuIdentity.data() + 8,
                              strnlen(form->State().EcuIdentity.data() + 8, 5))
                : std::string();
}

TemplateButtonList::TemplateButtonList() : TemplateButtonList(CurrentType(), CurrentVersion())
{}

TemplateButtonList::TemplateButtonList(const std::string& type, const std::string& version)
    : registry_(std::make_unique<qyr::model::RegFunc>(qyr::model::BaseKey))
{
    // The ECU key is made when missing; the type and version keys only followed.
    subKey_ = RegLayout::Ecu;
    if (!registry_->Registry())
        return;
    const std::string ecu = std::string(qyr::model::BaseKey) + "\\" + subKey_;
    try {
        registry_->Registry()->OpenKey(ecu, true);
    } catch (const std::exception&) {
    }
    // Each level is entered only if its key exists, so an unknown version shares the list of its
    // type, and an unknown type that of the ECU key. A version is never looked up without its
    // type.
    if (type.empty() || !registry_->KeyExists(ecu + "\\" + type))
        return;
    subKey_ += "\\" + type;
    if (!version.empty() && registry_->KeyExists(ecu + "\\" + type + "\\" + version))
        subKey_ += "\\" + version;
}

TemplateButtonList::~TemplateButtonList() = default;

std::optional<std::string> TemplateButtonList::FileName(int n)
{
    std::string path;
    if (!registry_->ReadWriteString(subKey_, FileValue(n), false, &path))
        return std::nullopt;
    return path;
}

void TemplateButtonList::SetFileName(int n, const std::string& path)
{
    // The call takes a pointer to a changeable string for both directions, so the constant path is
    // copied first.
    std::string value = path;
    registry_->ReadWriteString(subKey_, FileValue(n), true, &value);
}

void TemplateButtonList::DeleteFileName(int n)
{
    registry_->DeleteValue(subKey_, FileValue(n));
}

std::optional<int> TemplateButtonList::StoredIcon(int n)
{
    int icon = 0;
    if (!registry_->ReadWriteInteger(subKey_, IconValue(n), false, &icon))
        return std::nullopt;
    // An index outside the list would show nothing; it counts as absent.
    if (icon < 0 || icon >= TemplateIconCount)
        return std::nullopt;
    return icon;
}

// The index is written unchecked, but StoredIcon rejects one outside the list: after storing 174
// for entry 5, Icon(5) gives 4.
void TemplateButtonList::SetIcon(int n, int icon)
{
    registry_->ReadWriteInteger(subKey_, IconValue(n), true, &icon);
}

void TemplateButtonList::DeleteIcon(int n)
{
    registry_->DeleteValue(subKey_, IconValue(n));
}

int TemplateButtonList::ButtonCount()
{
    int count = 0;
    // The first gap ends the count: with names 1, 2 and 4 stored the result is 2.
    while (count < MaxTemplateButtons && FileName(count + 1))
        ++count;
    return count;
}

void RemoveTemplateButton(int n)
{
    TemplateButtonList list;
    // With A, B, C, D stored, removing 2 writes C to 2 and D to 3, then deletes 4. A gap ends the
    // move early, leaving names beyond it in place, and an n outside 1 to 100 changes nothing.
    for (int a = n; a >= 1 && a <= MaxTemplateButtons; ++a) {
        const auto next = a < MaxTemplateButtons ? list.FileName(a + 1) : std::nullopt;
        if (!next) {
            list.DeleteFileName(a);
            return;
        }
        list.SetFileName(a, *next);
    }
}

std::string TemplateCaption(const std::string& path)
{
    std::filesystem::path name = std::filesystem::path(path).filename();
    // Each pass drops one extension: "base.v2.tpl" becomes "base.v2", then "base". A name whose
    // only dot comes first has no extension and stays whole.
    while (name.has_extension())
        name = name.stem();
    return name.string();
}

std::string TemplateShortCut(int n)
{
    if (n >= 1 && n <= 4)
        return "Shift+F" + std::to_string(8 + n);
    return {};
}

TemplateHolder::TemplateHolder(QToolBar* toolBar, QMenu* templatesMenu,
                               std::vector<QAction*> fixedButtons, ClickHandler click)
    : toolBar_(toolBar), menu_(templatesMenu), fixed_(std::move(fixedButtons)),
      click_(std::move(click))
{}

TemplateHolder::~TemplateHolder() = default;

// The bar grows at its front and the menu at its end, so adding 1, 2, 3 shows 3, 2, 1 on the bar
// but 1, 2, 3 in the menu. The click handlers capture this, so the holder must outlive the
// actions.
void TemplateHolder::Add(int n, int icon, const std::string& caption)
{
    if (!InRange(n))
        return;
    Remove(n);
    const QString text = ui::ToQString(caption);
    const QIcon picture = TemplateIcon(icon);

    auto* item = new QAction(picture, text, menu_);
    item->setObjectName(QString("T%1").arg(n));
    item->setProperty("Tag", n);
    item->setData(n);
    if (const std::string keys = TemplateShortCut(n); !keys.empty())
        item->setShortcut(QKeySequence(QString::fromLatin1(keys.c_str())));
    QObject::connect(item, &QAction::triggered, item, [this, item] { click_(item); });
    menu_->addAction(item);
    items_[n - 1] = item;

    auto* button = new QAction(picture, text, toolBar_);
    button->setObjectName(QString("Template%1Button").arg(n));
    button->setToolTip(text);
    button->setProperty("Tag", n);
    button->setData(n);
    QObject::connect(button, &QAction::triggered, button, [this, button] { click_(button); });
    const QList<QAction*> onBar = toolBar_->actions();
    // A null position appends, which covers the empty bar.
    toolBar_->insertAction(onBar.isEmpty() ? nullptr : onBar.front(), button);
    // The widget exists only once the action is on the bar, so it can be named no earlier.
    if (QWidget* shown = toolBar_->widgetForAction(button))
        shown->setObjectName(button->objectName());
    buttons_[n - 1] = button;
}

void TemplateHolder::Remove(int n)
{
    if (!InRange(n))
        return;
    // The reference lets the array slot itself be cleared, so a second Remove finds null and does
    // nothing.
    if (QAction*& item = items_[n - 1]) {
        menu_->removeAction(item);
        delete item;
        item = nullptr;
    }
    if (QAction*& button = buttons_[n - 1]) {
        // The bar would free the button's widget later; a rebuild must not find it.
        QWidget* shown = toolBar_->widgetForAction(button);
        // The widget has to be looked up before this call, since the bar no longer knows it
        // afterwards.
        toolBar_->removeAction(button);
        delete shown;
        delete button;
        button = nullptr;
    }
}

void TemplateHolder::Clear(bool detach)
{
    for (int n = 1; n <= MaxTemplateButtons; ++n)
        Remove(n);
    // The fixed actions are only taken off, not deleted, so that ReattachFixedButtons can insert
    // the same ones again.
    if (detach)
        for (QAction* fixed : fixed_)
            toolBar_->removeAction(fixed);
}

void TemplateHolder::ReattachFixedButtons()
{
    // Walking backwards while inserting at the front keeps the order: for A, B, C, first C goes
    // in, then B before it, then A. Buttons still on the bar are skipped where they stand, so if
    // only B is missing the result is B, A, C.
    for (auto fixed = fixed_.rbegin(); fixed != fixed_.rend(); ++fixed) {
        if (toolBar_->actions().contains(*fixed))
            continue;
        const QList<QAction*> onBar = toolBar_->actions();
        toolBar_->insertAction(onBar.isEmpty() ? nullptr : onBar.front(), *fixed);
        if (QWidget* shown = toolBar_->widgetForAction(*fixed))
            shown->setObjectName((*fixed)->objectName());
    }
}

} // namespace qyr::shell
