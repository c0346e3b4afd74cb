#include "calprog/shell/CustomGenericOPWnd.h"

#include "calprog/shell/Autohelp.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/UserMenus.h"
#include "calprog/shell/ViewMenu.h"

#include "calprog/editors/ClipboardText.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/HeldMinus.h"
#include "calprog/editors/HeldMinusTimer.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/SignedEntry.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/Option.h"
#include "calprog/model/Param.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/VEdit.h"
#include "common/components/VEditRules.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qyr::shell {

namespace {

using Stdcom = qyr::model::Stdcom;

// The item kind context help gives an option.
constexpr int HelpKindOption = 1;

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

const qyr::model::Option<Stdcom>* OptionAt(const qyr::model::CalibrationRef& calibration,
                                           int optionIndex)
{
    const auto* definition = calibration.Definition();
    return definition && optionIndex >= 0 ? definition->GetOption(optionIndex) : nullptr;
}

// The current raw value, always from the current image: the window keeps no copy.
bool ReadRaw(const qyr::model::CalibrationRef& calibration, int optionIndex, int& raw)
{
    const auto* option = OptionAt(calibration, optionIndex);
    const auto* image = calibration.Image();
    raw = 0;
    return option && image && image->ReadOption(*option, raw);
}

bool IsOn(const qyr::model::CalibrationRef& calibration, int optionIndex)
{
    const auto* option = OptionAt(calibration, optionIndex);
    int raw = 0;
    ReadRaw(calibration, optionIndex, raw);
    return option && option->ValueText(raw) == "ON";
}

// A numeric edit that says when the user leaves it, after its own validation has rewritten
// the text, so that the window's restore is what stays.
class OptionEdit final : public components::TVEdit
{
public:
    explicit OptionEdit(QWidget* parent, std::function<void()> left)
        : TVEdit(parent), left_(std::move(left))
    {}

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        TVEdit::focusOutEvent(event);
        // A menu opening (Edit > Copy) or another window taking the focus does not leave it.
        if (event->reason() != Qt::PopupFocusReason &&
            event->reason() != Qt::ActiveWindowFocusReason)
            left_();
    }

private:
    std::function<void()> left_;
};

components::VEditSettings SettingsOf(const components::TVEdit& edit)
{
    components::VEditSettings settings;
    settings.EditType = edit.EditType();
    settings.Min = edit.Min();
    settings.Max = edit.Max();
    settings.ImposeLimits = edit.ImposeLimits();
    settings.HexDigits = edit.HexDigits();
    settings.HexPrefix = edit.HexPrefix();
    return settings;
}

} // namespace

int TCustGenOPWnd::Open(QWidget* owner, qyr::model::CalibrationRef calibration,
                        qyr::services::ProgramHosts& services, const std::string& keyPath)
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

    auto* window = new TCustGenOPWnd(owner, calibration, services, keyPath, slot);
    const auto* definition = calibration.Definition();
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
        QMdiSubWindow* frame = main->MdiArea()->addSubWindow(
            window, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        QObject::connect(window, &QObject::destroyed, frame, &QObject::deleteLater);
        frame->showNormal();
    } else {
        window->setParent(owner, Qt::Window);
        window->showNormal();
    }
    return slot;
}

TCustGenOPWnd::TCustGenOPWnd(QWidget* owner, qyr::model::CalibrationRef calibration,
                             qyr::services::ProgramHosts& services, const std::string& keyPath,
                             int slot)
    : QWidget(owner), calibration_(calibration), services_(services), keyPath_(keyPath),
      slot_(slot), main_(qobject_cast<TMainForm*>(owner)),
      entry_(qyr::model::CustGenOPWnd(), slot, this)
{
    setObjectName("CustGenOPWnd");
    heldMinusTimer_ = new QTimer(this);
    heldMinusTimer_->setObjectName("HeldMinusTimer");
    heldMinusTimer_->setSingleShot(true);
    heldMinusTimer_->setInterval(QGuiApplication::styleHints()->keyboardInputInterval());
    connect(heldMinusTimer_, &QTimer::timeout, this, [this] {
        if (editors::HeldMinusStillDue(*heldMinusTimer_))
            StepHeldMinus();
    });
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ui::ToQString(LastComponent(keyPath)));
}

void TCustGenOPWnd::AddOption(const std::string& name)
{
    if (int(rows_.size()) >= MaxRows)
        return;
    const auto* definition = calibration_.Definition();
    const int index = definition ? qyr::model::OptionIndexByName(*definition, name, true) : -1;
    if (index >= 0)
        rows_.push_back(index);
}

QString TCustGenOPWnd::OptionText(int optionIndex) const
{
    const auto* option = OptionAt(calibration_, optionIndex);
    if (!option)
        return QStringLiteral("0");
    int raw = 0;
    ReadRaw(calibration_, optionIndex, raw);
    return ui::ToQString(option->ValueText(raw));
}

QString TCustGenOPWnd::UnitsText(int optionIndex) const
{
    const auto* option = OptionAt(calibration_, optionIndex);
    // Unit texts are kept in the OEM character set the definitions were written in.
    return option ? ui::ToQString(qyr::model::OemToAnsi(option->GetUnits())) : QString();
}

int TCustGenOPWnd::ControlKind(int optionIndex) const
{
    const auto* option = OptionAt(calibration_, optionIndex);
    if (!option)
        return KindCheckBox;
    if (option->HasOptionList() && option->GetOptionList())
        return KindOptionList;
    int raw = 0;
    ReadRaw(calibration_, optionIndex, raw);
    const std::string text = option->ValueText(raw);
    if (text == "ON" || text == "OFF")
        return KindCheckBox;
    if (option->ParamCode() != 0)
        return KindChannel;
    return KindEdit;
}

void TCustGenOPWnd::BuildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    scroll_ = new QScrollArea(this);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto* rowsBox = new QWidget(scroll_);
    const std::size_t n = rows_.size();
    kinds_.assign(n, KindCheckBox);
    labels_.assign(n, nullptr);
    checks_.assign(n, nullptr);
    edits_.assign(n, nullptr);
    combos_.assign(n, nullptr);
    units_.assign(n, nullptr);

    // Names at the left, their controls in one column after the widest name, units after the
    // widest control; row r at 25·r.
    int widestName = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const auto* option = OptionAt(calibration_, rows_[r]);
        auto* label = new QLabel(option ? ui::ToQString(option->Name()) : QString(), rowsBox);
        // As high as the row's control, so their texts line up.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(8, RowHeight * int(r) + 3, label->sizeHint().width(), RowHeight - 4);
        label->setMouseTracking(true);
        label->installEventFilter(this);
        labels_[r] = label;
        widestName = std::max(widestName, label->width());
    }
    const int x = widestName + 20;
    int right = widestName;
    const QFontMetrics metrics(font());
    const int editHeight = RowHeight - 4;
    for (std::size_t r = 0; r < n; ++r) {
        const int row = int(r);
        const int top = RowHeight * row;
        const int index = rows_[r];
        const auto* option = OptionAt(calibration_, index);
        kinds_[r] = ControlKind(index);
        switch (kinds_[r]) {
        case KindCheckBox: {
            auto* box = new QCheckBox(rowsBox);
            box->setGeometry(x, top + 3, 20, editHeight);
            connect(box, &QCheckBox::clicked, this, [this, row] { CheckBoxClick(row); });
            checks_[r] = box;
            right = std::max(right, x + 20);
            break;
        }
        case KindOptionList:
        case KindChannel: {
            auto* combo = new QComboBox(rowsBox);
            if (kinds_[r] == KindOptionList) {
                const auto* list = option->GetOptionList();
                QStringList texts;
                for (int i = 0; i < list->Count(); ++i)
                    texts << ui::ToQString(list->TextAt(i));
                texts.sort();
                combo->addItems(texts);
                connect(combo, &QComboBox::currentIndexChanged, this,
                        [this, row] { ComboBoxChange(row); });
            } else {
                // The live parameters as the main window lists them, each with its index.
                const auto* definition = calibration_.Definition();
                const std::vector<ParamBoxEntry> params =
                    main_ ? main_->State().ParamBox
                          : (definition ? ParamBoxEntries(*definition)
                                        : std::vector<ParamBoxEntry>{});
                for (const ParamBoxEntry& entry : params)
                    combo->addItem(ui::ToQString(entry.name), entry.index);
                connect(combo, &QComboBox::currentIndexChanged, this,
                        [this, row] { ParamBoxChange(row); });
            }
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i)
                widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
            // 25 beyond the widest text leaves the arrow room; a style that needs more gets it.
            const int width = std::max({25, widest + 25, combo->minimumSizeHint().width()});
            combo->setGeometry(x, top + 3, width, editHeight);
            combos_[r] = combo;
            right = std::max(right, x + width);
            break;
        }
        default: {
            auto* edit = new OptionEdit(rowsBox, [this, row] { LeaveEdit(row); });
            // Named by its row, so a script can type into it.
            edit->setObjectName(QStringLiteral("OptionEdit%1").arg(row));
            // The window reads the typed text itself when the box is left: the box must not
            // put its limit or its minimum in place of a text it cannot take first.
            edit->SetKeepsTypedText(true);
            if (option && option->ShowsDecimals()) {
                edit->SetEditType(components::etFloat);
            } else if (option && option->GetRadix() == 1) {
                edit->SetHexDigits(option->IsWord() ? 4 : 2);
                edit->SetEditType(components::etHex);
                edit->SetHexPrefix(true);
            } else {
                edit->SetEditType(components::etInteger);
            }
            edit->setGeometry(x, top + 3, 80, editHeight);
            edit->installEventFilter(this);
            // A paste from the edit's own menu changes the text as typing does.
            connect(edit, &QLineEdit::textEdited, this, [this] { modified_ = true; });
            edits_[r] = edit;
            right = std::max(right, x + 80);
            break;
        }
        }
        RefreshRow(row, true);
    }
    const int unitsLeft = right + 8;
    for (std::size_t r = 0; r < n; ++r) {
        if (kinds_[r] != KindEdit)
            continue;
        const QString units = UnitsText(rows_[r]);
        if (units.isEmpty())
            continue;
        auto* label = new QLabel(units, rowsBox);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(unitsLeft, RowHeight * int(r) + 3, label->sizeHint().width(),
                           RowHeight - 4);
        units_[r] = label;
        right = std::max(right, unitsLeft + label->width());
    }
    rowsWidth_ = right + 5;
    rowsHeight_ = RowHeight * int(n) + 10;
    rowsBox->setFixedSize(rowsWidth_, rowsHeight_);
    scroll_->setWidget(rowsBox);

    // Rows taller than the main window's work area scroll; the bar widens the window.
    const int frame = 2 * scroll_->frameWidth();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                         2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int workArea = main_ && main_->MdiArea() ? main_->MdiArea()->height() : 0;
    int boxHeight = rowsHeight_ + frame;
    const bool bar = workArea > 0 && boxHeight > workArea - titleBar - 20;
    if (bar)
        boxHeight = std::max(RowHeight, workArea - titleBar - 100);
    scroll_->setVerticalScrollBarPolicy(bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    baseWidth_ = WidthWithBar(bar);
    setFixedWidth(baseWidth_);
    resize(baseWidth_, boxHeight + 4);
    setMaximumHeight(rowsHeight_ + frame + 4);
}

int TCustGenOPWnd::WidthWithBar(bool bar) const
{
    const int width = rowsWidth_ + 2 * scroll_->frameWidth() +
                      (bar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5 : 0);
    // The form's own width at least, so its frame shows the group's name.
    return std::max(200, width);
}

bool TCustGenOPWnd::HasVerticalScrollBar() const
{
    return scroll_ && scroll_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void TCustGenOPWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TCustGenOPWnd::FormResize()
{
    if (!scroll_ || resizing_)
        return;
    resizing_ = true;
    // The box's inside against the rows' height: lower rows scroll beside the bar.
    const bool lower = height() - 4 - 2 * scroll_->frameWidth() < rowsHeight_;
    scroll_->setVerticalScrollBarPolicy(lower ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int width = WidthWithBar(lower);
    if (minimumWidth() != width || maximumWidth() != width)
        setFixedWidth(width);
    resizing_ = false;
}

void TCustGenOPWnd::RefreshRow(int row, bool channels)
{
    const std::size_t r = std::size_t(row);
    const int index = rows_[r];
    const auto* option = OptionAt(calibration_, index);
    int raw = 0;
    ReadRaw(calibration_, index, raw);
    updating_ = true;
    if (QCheckBox* box = checks_[r])
        box->setChecked(IsOn(calibration_, index));
    if (components::TVEdit* edit = edits_[r])
        edit->setText(OptionText(index));
    if (QComboBox* combo = combos_[r]) {
        if (kinds_[r] == KindOptionList) {
            const auto* list = option ? option->GetOptionList() : nullptr;
            const int position = list ? list->IndexOfValue(qyr::model::OptionList::Truncate(
                                            option->RawToDisplayValue(raw)))
                                      : -1;
            combo->setCurrentIndex(
                position >= 0 ? combo->findText(ui::ToQString(list->TextAt(position))) : -1);
        } else if (channels) {
            // A code no live parameter has shows no selection.
            const int param =
                TMainForm::ParameterIndexByCode(calibration_.Definition(), uint16_t(raw));
            combo->setCurrentIndex(param >= 0 ? combo->findData(param) : -1);
        }
    }
    updating_ = false;
}

void TCustGenOPWnd::WriteRow(int row, int raw)
{
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(calibration_, index);
    if (option && !option->IsReadOnly() && qyr::model::WriteOptionValue(index, raw)) {
        // The main window's mark of the change waits for the link's queue, so the image holds
        // what the ECU took before the row shows it again.
        const QPointer<TCustGenOPWnd> self(this);
        if (editors::EditorHost* host = services_.editorHost)
            host->CalibrationChanged();
        if (!self)
            return;
        qyr::model::OptionChanged(index);
    }
    // A refused or read-only write leaves the control showing the stored value.
    RefreshRow(row, true);
}

void TCustGenOPWnd::CheckBoxClick(int row)
{
    if (updating_)
        return;
    int raw = 0;
    const int index = rows_[std::size_t(row)];
    ReadRaw(calibration_, index, raw);
    const auto* option = OptionAt(calibration_, index);
    // The click toggles the option's bits, whatever the box showed.
    WriteRow(row, option ? raw ^ option->Mask() : raw);
}

void TCustGenOPWnd::ComboBoxChange(int row)
{
    if (updating_)
        return;
    const auto* option = OptionAt(calibration_, rows_[std::size_t(row)]);
    const auto* list = option ? option->GetOptionList() : nullptr;
    QComboBox* combo = combos_[std::size_t(row)];
    if (!list || combo->currentIndex() < 0)
        return;
    const int value = list->ValueOfText(ui::FromQString(combo->currentText()));
    WriteRow(row, option->ValueToRaw(float(value)));
}

void TCustGenOPWnd::ParamBoxChange(int row)
{
    if (updating_)
        return;
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(calibration_, index);
    QComboBox* combo = combos_[std::size_t(row)];
    if (!option)
        return;
    if (option->IsReadOnly()) {
        RefreshRow(row, true);
        return;
    }
    const auto* definition = calibration_.Definition();
    const auto* param = combo->currentIndex() >= 0 && definition
                            ? definition->GetParam(combo->currentData().toInt())
                            : nullptr;
    if (!param)
        return;
    // The option holds the parameter's read frame: its first byte high, its second low.
    uint8_t frame[4] = {};
    param->ReadCommand(frame);
    WriteRow(row, (frame[0] << 8) | frame[1]);
}

void TCustGenOPWnd::CaptionMouseMove(int row)
{
    const auto* option = OptionAt(calibration_, rows_[std::size_t(row)]);
    if (AutoHelp* help = services_.autoHelp; help && option)
        help->SelectItem(option->Name(), HelpKindOption);
}

void TCustGenOPWnd::EditExit(int row)
{
    // Typed text that was not applied is lost.
    edits_[std::size_t(row)]->setText(OptionText(rows_[std::size_t(row)]));
    modified_ = false;
}

void TCustGenOPWnd::LeaveEdit(int row)
{
    // Leaving the box by Tab or a click takes or refuses the typed value as Return does; only
    // Escape drops it.
    if (modified_)
        ApplyEdit(row);
    else
        EditExit(row);
}

void TCustGenOPWnd::closeEvent(QCloseEvent* event)
{
    // A minus held back at the close steps nothing: its write would outlast the window.
    heldMinusTimer_->stop();
    heldMinus_ = false;
    // A value typed and not yet entered is taken or refused as Return would; the window closes
    // either way, the refusal said.
    const QPointer<TCustGenOPWnd> self(this);
    const int row = RowOfEdit(focusWidget());
    if (row >= 0 && modified_)
        ApplyEdit(row);
    if (!self)
        return;
    QWidget::closeEvent(event);
}

void TCustGenOPWnd::ApplyEdit(int row)
{
    const int index = rows_[std::size_t(row)];
    const auto* option = OptionAt(calibration_, index);
    if (!option || option->IsReadOnly()) {
        EditExit(row);
        return;
    }
    if (!modified_)
        return;
    modified_ = false;
    components::TVEdit* edit = edits_[std::size_t(row)];
    const std::string text = ui::FromQString(edit->text());
    std::string why;
    // A character the box refused (a point in a whole-number box) leaves digits around it
    // that are not the number typed.
    const std::optional<int> raw =
        edit->RefusedEntry().isEmpty()
            ? editors::TypedTextRaw(*option, text, &why)
            : (why = ui::FromQString(edit->RefusedEntry()) + " Nothing was written.", std::nullopt);
    const QPointer<TCustGenOPWnd> self(this);
    if (!raw) {
        // A typo must not send 0 to the ECU, nor a number other than the one typed.
        RefreshRow(row, true);
        qyr::os::ShowMessage(why, qyr::model::MessageCaption(), qyr::os::MsgIcon::Warning);
    } else {
        WriteRow(row, *raw);
    }
    // As in the option window, the digits typed next retype the value rather than join it.
    if (self)
        edit->selectAll();
}

void TCustGenOPWnd::StepValue(int row, int n)
{
    int raw = 0;
    const int index = rows_[std::size_t(row)];
    ReadRaw(calibration_, index, raw);
    const auto* option = OptionAt(calibration_, index);
    const QPointer<TCustGenOPWnd> self(this);
    if (!option || option->IsReadOnly())
        RefreshRow(row, true);
    else
        WriteRow(row, option->StepRaw(raw, n));
    // As after an entry: the digits typed next retype the stepped value rather than join it.
    if (components::TVEdit* edit = self ? edits_[std::size_t(row)] : nullptr)
        edit->selectAll();
}

void TCustGenOPWnd::StepHeldMinus()
{
    heldMinusTimer_->stop();
    if (std::exchange(heldMinus_, false) && heldRow_ >= 0 && heldRow_ < int(rows_.size()))
        StepValue(heldRow_, -1);
}

bool TCustGenOPWnd::EditKeyDown(int row, QKeyEvent* key)
{
    components::TVEdit* edit = edits_[std::size_t(row)];
    const int code = editors::EditorKeyCode(key->key(), key->modifiers() & Qt::KeypadModifier);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const int step = ctrl ? 10 : 1;
    // A minus before digits is the sign of the value typed, never a step of the option (sent at
    // once) and then the digits; alone it still steps, the row it was pressed on.
    const editors::HeldMinus minus =
        editors::HeldMinusFor(heldMinus_, code, ctrl, editors::IsModifierKey(key->key()));
    if (minus.stepHeld) {
        const QPointer<TCustGenOPWnd> self(this);
        StepHeldMinus();
        if (!self)
            return true;
    }
    const auto* option = OptionAt(calibration_, rows_[std::size_t(row)]);
    if (minus.hold && !modified_ && option && !option->IsReadOnly()) {
        heldMinus_ = true;
        heldRow_ = row;
        heldMinusTimer_->start();
        return true;
    }
    if (minus.sign) {
        heldMinusTimer_->stop();
        heldMinus_ = false;
        modified_ = true;
        edit->setText(QStringLiteral("-"));
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ApplyEdit(row);
        return true;
    case Qt::Key_Escape:
        EditExit(row);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Tab only moves to the next box. A value typed here is applied before the focus moves
        // (once, and only if typed), so its write and the refresh after it are over before the
        // keys after Tab reach the next box.
        if (modified_) {
            const QPointer<TCustGenOPWnd> self(this);
            ApplyEdit(row);
            if (!self)
                return true;
        }
        return false;
    }
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false;
    default:
        break;
    }
    const bool plus = code == editors::VkPlus || code == editors::VkAddPad;
    if (plus || code == editors::VkMinus || code == editors::VkSubtractPad) {
        // On a typed number either sign key puts its sign in front.
        if (modified_)
            editors::SetEntrySign(*edit, !plus);
        else
            StepValue(row, plus ? step : -step);
        return true;
    }
    modified_ = true;
    return false;
}

int TCustGenOPWnd::RowOfEdit(const QObject* edit) const
{
    const auto found = std::find(edits_.begin(), edits_.end(), edit);
    return edit && found != edits_.end() ? int(found - edits_.begin()) : -1;
}

bool TCustGenOPWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int row = RowOfEdit(watched);
        if (row >= 0 && EditKeyDown(row, static_cast<QKeyEvent*>(event)))
            return true;
    } else if (event->type() == QEvent::MouseMove) {
        const auto found = std::find(labels_.begin(), labels_.end(), watched);
        if (found != labels_.end())
            CaptionMouseMove(int(found - labels_.begin()));
    }
    return QWidget::eventFilter(watched, event);
}

void TCustGenOPWnd::RefreshOption(int optionIndex)
{
    // While the user works in this window its channel lists keep what they show.
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    const bool active = frame && main_ && main_->MdiArea() &&
                        main_->MdiArea()->activeSubWindow() == frame && main_->isActiveWindow();
    for (std::size_t r = 0; r < rows_.size() && r < kinds_.size(); ++r) {
        if (rows_[r] == optionIndex)
            RefreshRow(int(r), !active);
    }
}

void TCustGenOPWnd::RefreshAll()
{
    for (std::size_t r = 0; r < rows_.size() && r < kinds_.size(); ++r) {
        RefreshRow(int(r), true);
        if (QLabel* units = units_[r]) {
            units->setText(UnitsText(rows_[r]));
            units->resize(units->sizeHint().width(), units->height());
        }
    }
}

void TCustGenOPWnd::Print(QPrinter& printer, QPainter& painter)
{
    PrintOn(painter, ui::PagePixels(printer).size(), [&printer] { ui::NewPage(printer); });
}

void TCustGenOPWnd::PrintOn(QPainter& painter, QSize pageSize, const std::function<void()>& newPage)
{
    QPaintDevice* device = painter.device();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    QFont bold = font;
    bold.setBold(true);
    QFont heading = bold;
    heading.setUnderline(true);
    const QFontMetrics metrics(font, device);
    const auto width = [&metrics](const char* text) {
        return metrics.horizontalAdvance(QString(text));
    };
    const int nameWidth = width("XXXXXXXXXXXX");
    const int valueWidth = width("XXXXXXX");
    const int unitsWidth = width("XXXXX");
    const int gap = width("XXXXXX");
    const int spacer = width("X");
    const int margin = width("XXX");
    const int column = nameWidth + valueWidth + unitsWidth + 2 * spacer;
    const int n = int(rows_.size());
    const OptionGroupPrintPlan plan =
        OptionGroupPrintPlanFor(pageSize.width(), pageSize.height(), column, gap, margin,
                                metrics.height(), device ? device->logicalDpiY() : 96, n);
    const int h = plan.lineHeight;
    // Texts are placed by their top, as the rows' lines are counted.
    const auto draw = [&painter](int x, int y, const QString& text) {
        painter.drawText(x, y + painter.fontMetrics().ascent(), text);
    };
    const auto drawRight = [&painter, &draw](int end, int y, const QString& text) {
        draw(end - painter.fontMetrics().horizontalAdvance(text), y, text);
    };

    painter.save();
    painter.setPen(Qt::black);
    for (int page = 0; page < plan.pages; ++page) {
        if (page > 0)
            newPage();
        painter.setFont(heading);
        draw(margin, h, QStringLiteral("Options - ") + windowTitle());
        painter.setFont(bold);
        for (int k = 0; k < plan.columns; ++k) {
            const int x = margin + k * (column + gap);
            draw(x, 3 * h, QStringLiteral("Name"));
            drawRight(x + nameWidth + spacer + valueWidth, 3 * h, QStringLiteral("Value"));
            draw(x + nameWidth + spacer + valueWidth + spacer, 3 * h, QStringLiteral("Units"));
        }
        painter.setFont(font);
        for (int k = 0; k < plan.columns; ++k) {
            const int x = margin + k * (column + gap);
            for (int line = 0;; ++line) {
                const int row = OptionGroupPrintRow(plan, n, page, k, line);
                if (row < 0)
                    break;
                const int index = rows_[std::size_t(row)];
                const auto* option = OptionAt(calibration_, index);
                const int y = (line + 5) * h;
                draw(x, y, option ? ui::ToQString(option->Name()) : QString());
                drawRight(x + nameWidth + spacer + valueWidth, y, OptionText(index));
                draw(x + nameWidth + spacer + valueWidth + spacer, y, UnitsText(index));
            }
        }
    }
    painter.restore();
}

void TCustGenOPWnd::CopyValue()
{
    auto* edit = qobject_cast<components::TVEdit*>(focusWidget());
    editors::ZelkClipbrd* clipboard = services_.clipboard;
    if (!edit || RowOfEdit(edit) < 0 || !clipboard)
        return;
    // The text as the edit itself reads it, so a hexadecimal value copies as its number.
    const std::string text = ui::FromQString(edit->text());
    const components::VEditResult read = components::ValidateText(SettingsOf(*edit), text);
    if (read.Code == components::veUnreadable) {
        qyr::os::ShowMessage("'" + text + "' is not a valid floating point value",
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Error);
        return;
    }
    const double value = read.Value;
    clipboard->SetData(&value, 1, 1);
    clipboard->CopyToClipboard();
}

void TCustGenOPWnd::PasteValue()
{
    auto* edit = qobject_cast<components::TVEdit*>(focusWidget());
    editors::ZelkClipbrd* clipboard = services_.clipboard;
    if (!edit || RowOfEdit(edit) < 0 || !clipboard)
        return;
    if (!clipboard->ReadClipboard() || !clipboard->Resample(1, 1)) {
        qyr::os::ShowMessage("Nothing in clipboard to paste or bad format",
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::None);
        return;
    }
    const double value = clipboard->GetResampled(0, 0);
    const components::VEditSettings settings = SettingsOf(*edit);
    // Written in the edit's own form, and left there for Enter to apply as typing would be.
    const std::string text =
        settings.EditType == components::etHex
            ? components::HexText(value, settings.HexDigits, settings.HexPrefix)
            : components::ValidateText(settings, editors::GeneralNumberText(value)).Text;
    edit->setText(ui::ToQString(text));
    modified_ = true;
}

OptionGroupPrintPlan OptionGroupPrintPlanFor(int pageWidth, int pageHeight, int columnWidth,
                                             int gap, int margin, int textHeight, int dpiY,
                                             int rows)
{
    OptionGroupPrintPlan plan;
    const int pitch = std::max(1, columnWidth + gap);
    plan.columns = std::max(1, (pageWidth - 2 * margin - columnWidth - 1) / pitch + 1);
    plan.lineHeight = std::max(1, textHeight + dpiY / 10);
    plan.linesPerPage = std::max(1, pageHeight / plan.lineHeight);
    // Seven lines are the headings and the space around them.
    plan.rowsPerPage = std::max(1, (plan.linesPerPage - 7) * plan.columns);
    plan.pages = rows > 0 ? (rows - 1) / plan.rowsPerPage + 1 : 0;
    return plan;
}

int OptionGroupPrintRow(const OptionGroupPrintPlan& plan, int rows, int page, int column, int line)
{
    const int first = page * plan.rowsPerPage;
    const int onPage = std::min(plan.rowsPerPage, rows - first);
    if (page < 0 || onPage <= 0 || column < 0 || column >= plan.columns || line < 0)
        return -1;
    const int perColumn = (onPage - 1) / plan.columns + 1;
    const int local = column * perColumn + line;
    if (line >= perColumn || local >= onPage)
        return -1;
    return first + local;
}

} // namespace qyr::shell
