#include "CustomGenericOPWnd.h"

#include "TMainForm.h"
#include "UserMenus.h"

#include "model/AnsiToOem.h"
#include "model/IniMap.h"
#include "model/MainFormServices.h"
#include "model/ViewRefresh.h"
#include "model/WriteServices.h"
#include "os/MessageBox.h"
#include "model/Option.h"
#include "model/RegFunc.h"
#include "model/SameText.h"
#include "os/Registry.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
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

namespace {

const qyr::model::Option<qyr::model::Stdcom>* OptionAt(int optionIndex)
{
    const auto* definition = qyr::model::CurrentIni();
    return definition && optionIndex >= 0 ? definition->GetOption(optionIndex) : nullptr;
}

bool ReadRaw(int optionIndex, int& raw)
{
    const auto* option = OptionAt(optionIndex);
    const auto* image = qyr::model::CurrentIniMap();
    raw = 0;
    return option && image && image->ReadOption(*option, raw);
}

} // namespace

int TCustGenOPWnd::ControlKind(int optionIndex)
{
    const auto* option = OptionAt(optionIndex);
    if (!option)
        return 0;
    if (option->HasOptionList() && option->GetOptionList())
        return 2;
    int raw = 0;
    ReadRaw(optionIndex, raw);
    const std::string text = option->ValueText(raw);
    if (text == "ON" || text == "OFF")
        return 0;
    return 1;
}

void TCustGenOPWnd::BuildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    outer->addWidget(scroll_);
    auto* rowsBox = new QWidget(scroll_);
    auto* grid = new QGridLayout(rowsBox);
    const std::size_t n = rows_.size();
    checks_.assign(n, nullptr);
    edits_.assign(n, nullptr);
    combos_.assign(n, nullptr);
    units_.assign(n, nullptr);
    for (std::size_t r = 0; r < n; ++r) {
        const int row = int(r);
        const auto* option = OptionAt(rows_[r]);
        grid->addWidget(new QLabel(option ? ui::ToQString(option->Name()) : QString(), rowsBox), row, 0);
        switch (ControlKind(rows_[r])) {
        case 0: {
            auto* box = new QCheckBox(rowsBox);
            checks_[r] = box;
            connect(box, &QCheckBox::clicked, this, [this, row] { CheckBoxClick(row); });
            grid->addWidget(box, row, 1);
            break;
        }
        case 2: {
            auto* combo = new QComboBox(rowsBox);
            const auto* list = option->GetOptionList();
            QStringList texts;
            for (int i = 0; i < list->Count(); ++i)
                texts << ui::ToQString(list->TextAt(i));
            texts.sort();
            combo->addItems(texts);
            combos_[r] = combo;
            connect(combo, &QComboBox::currentIndexChanged, this, [this, row] { ComboBoxChange(row); });
            grid->addWidget(combo, row, 1);
            break;
        }
        default: {
            auto* edit = new QLineEdit(rowsBox);
            edit->setFixedWidth(80);
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textEdited, this, [this] { modified_ = true; });
            edits_[r] = edit;
            grid->addWidget(edit, row, 1);
            const std::string units = option ? option->GetUnits() : std::string();
            if (!units.empty()) {
                // Units are stored in the OEM character set the definitions were written in.
                units_[r] = new QLabel(ui::ToQString(qyr::model::AnsiToOem(units)), rowsBox);
                grid->addWidget(units_[r], row, 2);
            }
            break;
        }
        }
        RefreshRow(row);
    }
    scroll_->setWidget(rowsBox);
    const QSize rows = rowsBox->sizeHint();
    int width = rows.width() + 5;
    int height = rows.height();
    // Rows taller than the main window's work area scroll; the bar widens the window.
    auto* main = qobject_cast<TMainForm*>(parentWidget());
    const int available = main && main->MdiArea() ? main->MdiArea()->height() - 20 : 0;
    if (available > 0 && height > available) {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5;
        height = std::max(1, available);
    }
    // The form's own width at least, so its frame shows the group's name.
    baseWidth_ = std::max(200, width + 2 * scroll_->frameWidth());
    setFixedWidth(baseWidth_);
    resize(baseWidth_, height + 2 * scroll_->frameWidth());
    setMaximumHeight(rows.height() + 2 * scroll_->frameWidth());
}

bool TCustGenOPWnd::HasVerticalScrollBar() const
{
    return scroll_ && scroll_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void TCustGenOPWnd::RefreshRow(int row)
{
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(index);
    int raw = 0;
    ReadRaw(index, raw);
    updating_ = true;
    if (QCheckBox* box = checks_[std::size_t(row)])
        box->setChecked(option && option->ValueText(raw) == "ON");
    if (QLineEdit* edit = edits_[std::size_t(row)])
        edit->setText(OptionText(index));
    if (QComboBox* combo = combos_[std::size_t(row)]) {
        const auto* list = option ? option->GetOptionList() : nullptr;
        const int position =
            list ? list->IndexOfValue(qyr::model::OptionList::Truncate(option->RawToDisplayValue(raw))) : -1;
        combo->setCurrentIndex(position >= 0 ? combo->findText(ui::ToQString(list->TextAt(position))) : -1);
    }
    updating_ = false;
}

void TCustGenOPWnd::WriteRow(int row, int raw)
{
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(index);
    if (option && !option->IsReadOnly() && qyr::model::WriteOptionValue(index, raw)) {
        if (auto* main = qobject_cast<TMainForm*>(parentWidget() ? parentWidget()->window() : nullptr))
            main->CalibrationChanged();
        qyr::model::OptionChanged(index);
    }
    // A refused or read-only write leaves the control showing the stored value.
    RefreshRow(row);
}

void TCustGenOPWnd::CheckBoxClick(int row)
{
    if (updating_)
        return;
    int raw = 0;
    const int index = rows_[std::size_t(row)];
    ReadRaw(index, raw);
    const auto* option = OptionAt(index);
    // The click toggles the option's bits, whatever the box showed.
    WriteRow(row, option ? raw ^ option->Mask() : raw);
}

void TCustGenOPWnd::ComboBoxChange(int row)
{
    if (updating_)
        return;
    const auto* option = OptionAt(rows_[std::size_t(row)]);
    const auto* list = option ? option->GetOptionList() : nullptr;
    QComboBox* combo = combos_[std::size_t(row)];
    if (!list || combo->currentIndex() < 0)
        return;
    const int value = list->ValueOfText(ui::FromQString(combo->currentText()));
    WriteRow(row, option->ValueToRaw(float(value)));
}

void TCustGenOPWnd::EditEnter(int row)
{
    modified_ = false;
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(index);
    const std::string text = ui::FromQString(edits_[std::size_t(row)]->text());
    bool readable = false;
    const int raw = option ? option->TextToRaw(text, &readable) : 0;
    if (!readable) {
        // A typo must not send 0 to the ECU.
        RefreshRow(row);
        qyr::os::ShowMessage("Invalid value", qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
        return;
    }
    WriteRow(row, raw);
}

void TCustGenOPWnd::EditStep(int row, int n)
{
    int raw = 0;
    const int index = rows_[std::size_t(row)];
    ReadRaw(index, raw);
    const auto* option = OptionAt(index);
    if (option)
        WriteRow(row, option->StepRaw(raw, n));
}

bool TCustGenOPWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        for (std::size_t r = 0; r < edits_.size(); ++r) {
            if (edits_[r] != watched)
                continue;
            auto* key = static_cast<QKeyEvent*>(event);
            const int row = int(r);
            const int step = (key->modifiers() & Qt::ControlModifier) ? 10 : 1;
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                EditEnter(row);
                return true;
            case Qt::Key_Escape:
                modified_ = false;
                RefreshRow(row);
                return true;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                if (modified_) {
                    // On a typed number "+" takes a leading "-" away.
                    QString text = edits_[r]->text();
                    if (text.startsWith('-'))
                        edits_[r]->setText(text.mid(1));
                } else {
                    EditStep(row, step);
                }
                return true;
            case Qt::Key_Minus:
                if (modified_) {
                    // On a typed number "-" goes in front.
                    QString text = edits_[r]->text();
                    if (!text.startsWith('-'))
                        edits_[r]->setText('-' + text);
                } else {
                    EditStep(row, -step);
                }
                return true;
            default:
                break;
            }
        }
    }
    if (event->type() == QEvent::FocusOut)
        modified_ = false;
    return QWidget::eventFilter(watched, event);
}

void TCustGenOPWnd::RefreshOption(int optionIndex)
{
    for (std::size_t r = 0; r < rows_.size() && r < checks_.size(); ++r) {
        if (rows_[r] == optionIndex)
            RefreshRow(int(r));
    }
}

void TCustGenOPWnd::RefreshAll()
{
    for (std::size_t r = 0; r < rows_.size() && r < checks_.size(); ++r)
        RefreshRow(int(r));
}

} // namespace qyr::shell
