#pragma once

// The template buttons of the open calibration's ECU: numbered entries of a template file and an
// icon, kept under the ECU's installation key, shown as tool-bar buttons and Templates menu items.
#include <QIcon>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace qyr::core {
class RegFunc;
}
namespace qyr::model {
using core::RegFunc;
}

namespace qyr::shell {

inline constexpr int MaxTemplateButtons = 100;
// The images of the template image list; the icon picker offers one item more, without image.
inline constexpr int TemplateIconCount = 174;

// The template image list: TemplateIconCount pictures of 16 x 16 pixels.
const std::vector<QIcon>& TemplateIcons();
// Image index of the list, or a null icon outside it.
QIcon TemplateIcon(int index);

// The registry list of one installation: file name n and icon n under the key reached by
// opening <base>\ECU, then the type and version keys where they exist (never made).
class TemplateButtonList
{
public:
    // The type and version of the current definition (the main window's identity).
    TemplateButtonList();
    TemplateButtonList(const std::string& type, const std::string& version);
    ~TemplateButtonList();

    // File name n; none when absent or not a text.
    std::optional<std::string> FileName(int n);
    void SetFileName(int n, const std::string& path);
    void DeleteFileName(int n);
    // Icon n as stored; none when absent, not a number or outside the image list.
    std::optional<int> StoredIcon(int n);
    // Icon n, or n - 1 when there is no usable one.
    int Icon(int n) { return StoredIcon(n).value_or(n - 1); }
    void SetIcon(int n, int icon);
    void DeleteIcon(int n);
    // The run of consecutive file names from 1.
    int ButtonCount();
    // The key the list lives under, from the base key.
    const std::string& SubKey() const { return subKey_; }

private:
    static std::string CurrentType();
    static std::string CurrentVersion();

    std::unique_ptr<qyr::model::RegFunc> registry_;
    std::string subKey_;
};

// Removes entry n by moving the later file names down; icons stay with their numbers.
void RemoveTemplateButton(int n);
// A template file's caption: its name without folder and without any extension.
std::string TemplateCaption(const std::string& path);
// The short cut of template item n: Shift+F9 to Shift+F12 for 1 to 4, none after.
std::string TemplateShortCut(int n);

// The template buttons and menu items made for numbers 1 to 100, and the fixed buttons of the
// tool bar that are taken off and put back around them.
class TemplateHolder
{
public:
    using ClickHandler = std::function<void(QAction* sender)>;

    TemplateHolder(QToolBar* toolBar, QMenu* templatesMenu, std::vector<QAction*> fixedButtons,
                   ClickHandler click);
    ~TemplateHolder();
    TemplateHolder(const TemplateHolder&) = delete;
    TemplateHolder& operator=(const TemplateHolder&) = delete;

    // Replaces button and menu item n; the button goes in front of those on the bar.
    void Add(int n, int icon, const std::string& caption);
    void Remove(int n);
    // Removes every number; detach also takes the fixed buttons off the bar.
    void Clear(bool detach);
    // Puts the fixed buttons back in front of the bar, in their order.
    void ReattachFixedButtons();

    QAction* Button(int n) const { return InRange(n) ? buttons_[n - 1] : nullptr; }
    QAction* MenuItem(int n) const { return InRange(n) ? items_[n - 1] : nullptr; }

private:
    static bool InRange(int n) { return n >= 1 && n <= MaxTemplateButtons; }

    QToolBar* toolBar_;
    QMenu* menu_;
    std::vector<QAction*> fixed_;
    ClickHandler click_;
    std::array<QAction*, MaxTemplateButtons> buttons_{};
    std::array<QAction*, MaxTemplateButtons> items_{};
};

} // namespace qyr::shell
