#include "CustomGenericOPWnd.h"

#include "TMainForm.h"
#include "UserMenus.h"

#include "model/IniMap.h"
#include "model/Option.h"
#include "model/RegFunc.h"
#include "model/SameText.h"
#include "os/Registry.h"
#include "ui/Text.h"

#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <stdexcept>

namespace qyr::shell {

namespace {

QWidget* FrameOf(QWidget* window)
{
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        return frame;
    return window;
}

std::string LastComponent(const std::string& keyPath)
{
    const std::size_t cut = keyPath.find_last_of('\\');
    return cut == std::string::npos ? keyPath : keyPath.substr(cut + 1);
}

} // namespace

int TCustGenOPWnd::Open(QWidget* owner, const std::string& keyPath)
{
    auto& groups = qyr::model::CustGenOPWnd();
    for (qyr::model::OptionGroupView* view : groups) {
        auto* open = dynamic_cast<TCustGenOPWnd*>(view);
        if (open && qyr::model::SameText(open->KeyPath(), keyPath)) {
            QWidget* frame = FrameOf(open);
            frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
            frame->show();
            frame->raise();
            return -1;
        }
    }
    int slot = -1;
    for (std::size_t i = 0; i < groups.size() && slot < 0; ++i) {
        if (!groups[i])
            slot = int(i);
    }
    if (slot < 0)
        throw std::runtime_error("Too many custom option windows");

    auto* window = new TCustGenOPWnd(owner, keyPath, slot);
    const auto* definition = qyr::model::CurrentIni();
    if (definition && definition->OptionCount() > 0) {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (qyr::os::Registry* store = registry.Registry()) {
            for (const std::string& name : store->ValueNames(keyPath)) {
                if (IsMenuKeyValue(name))
                    continue;
                const auto value = store->ReadValue(keyPath, name);
                if (value && value->IsText())
                    window->AddOption(value->AsText());
            }
        }
    }
    if (window->rows_.empty()) {
        // Nothing to show: gone at once, without a word.
        delete window;
        return slot;
    }
    window->BuildLayout();
    auto* main = qobject_cast<TMainForm*>(owner);
    if (main && main->MdiArea()) {
        QMdiSubWindow* frame = main->MdiArea()->addSubWindow(window);
        QObject::connect(window, &QObject::destroyed, frame, &QObject::deleteLater);
        frame->showNormal();
    } else {
        window->setParent(owner, Qt::Window);
        window->showNormal();
    }
    return slot;
}

TCustGenOPWnd::TCustGenOPWnd(QWidget* owner, const std::string& keyPath, int slot)
    : QWidget(owner), keyPath_(keyPath), slot_(slot),
      entry_(qyr::model::CustGenOPWnd(), slot, this)
{
    setObjectName("CustGenOPWnd");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ui::ToQString(LastComponent(keyPath)));
}

void TCustGenOPWnd::AddOption(const std::string& name)
{
    if (int(rows_.size()) >= MaxRows)
        return;
    const int index = TMainForm::FindOption(name, true);
    if (index >= 0)
        rows_.push_back(index);
}

QString TCustGenOPWnd::OptionText(int optionIndex) const
{
    const auto* definition = qyr::model::CurrentIni();
    const auto* image = qyr::model::CurrentIniMap();
    const auto* option = definition ? definition->GetOption(optionIndex) : nullptr;
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return QStringLiteral("0");
    return ui::ToQString(option->ValueText(raw));
}

void TCustGenOPWnd::BuildLayout()
{
    const auto* definition = qyr::model::CurrentIni();
    // The form's own width at least, so its frame shows the group's name.
    setMinimumWidth(200);
    auto* grid = new QGridLayout(this);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const auto* option = definition ? definition->GetOption(rows_[r]) : nullptr;
        auto* name = new QLabel(option ? ui::ToQString(option->Name()) : QString(), this);
        auto* value = new QLabel(OptionText(rows_[r]), this);
        grid->addWidget(name, int(r), 0);
        grid->addWidget(value, int(r), 1);
        values_.push_back(value);
    }
}

void TCustGenOPWnd::RefreshOption(int optionIndex)
{
    for (std::size_t r = 0; r < rows_.size() && r < values_.size(); ++r) {
        if (rows_[r] == optionIndex)
            values_[r]->setText(OptionText(optionIndex));
    }
}

void TCustGenOPWnd::RefreshAll()
{
    for (std::size_t r = 0; r < rows_.size(); ++r)
        RefreshOption(rows_[r]);
}

} // namespace qyr::shell
