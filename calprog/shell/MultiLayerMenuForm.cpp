// The user-menu editor's window: a thin shell over MenuEditorTree.
#include "calprog/shell/MultiLayerMenuForm.h"

#include "calprog/shell/KzDialogs.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/ColumnFit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace qyr::shell {

namespace {

// Shows the user menus as a tree beside lists of what can go into them, and turns clicks, keys and
// in-place edits into calls on tree_, the model that owns the nodes. Most handlers change the
// model first and then rebuild the widgets from it; ApplyState sets the commands and the list on
// view from tree_.State(). Each tree item holds the bare address of its MenuNode, so a command
// that removes nodes must be followed by a rebuild. While refreshing_ is set, signals raised by
// the rebuild do not write back to the model. The settings store is read in the constructor and
// written in OkClick.
ui::WindowSlot<TMultiLayerMenuForm>& OpenEditor()
{
    static ui::WindowSlot<TMultiLayerMenuForm> editor;
    return editor;
}

// Both roles have the same number without clashing: one is set on tree items and the other on list
// items.
constexpr int NodeRole = Qt::UserRole;
constexpr int ValueRole = Qt::UserRole;

// The tree's pictures by kind (8: a hidden menu): a letter on a coloured square.
QIcon KindPicture(int picture)
{
    // Built on the first call and kept, because a QPixmap can only be made once the application
    // object exists. A constant at namespace level would be built too early.
    static const std::map<int, QIcon> pictures = [] {
        const struct
        {
            int picture;
            const char* letter;
            QColor colour;
        } kinds[] = {
            {MenuKindMenu, "M", QColor(0x30, 0x60, 0xa0)},
            {MenuKindOptionGroup, "O", QColor(0x30, 0x80, 0x40)},
            {MenuKindParamGroup, "P", QColor(0x80, 0x50, 0x20)},
            {MenuKindTemplate, "T", QColor(0x70, 0x30, 0x90)},
            {MenuKindOption, "o", QColor(0x50, 0xa0, 0x60)},
            {MenuKindParam, "p", QColor(0xb0, 0x80, 0x40)},
            {MenuKindTable, "t", QColor(0x20, 0x80, 0x90)},
            {MenuKindMap, "m", QColor(0x20, 0x70, 0x70)},
            {HiddenMenuPicture, "M", QColor(0xa0, 0xa0, 0xa0)},
            {MenuKindLog, "L", QColor(0x90, 0x30, 0x30)},
            {MenuKindIntLog, "I", QColor(0x90, 0x40, 0x60)},
            {MenuKindNotes, "N", QColor(0x60, 0x60, 0x20)},
            {MenuKindWizard, "W", QColor(0x40, 0x40, 0x90)},
            {MenuKindSeparator, "-", QColor(0x70, 0x70, 0x70)},
            {MenuKindTelemetry, "S", QColor(0x30, 0x30, 0x30)},
        };
        std::map<int, QIcon> made;
        for (const auto& kind : kinds) {
            QPixmap square(16, 16);
            square.fill(Qt::transparent);
            QPainter painter(&square);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(kind.colour);
            painter.setPen(Qt::NoPen);
            // The square runs from 0.5 to 15.5 on both axes, which leaves half a pixel free at
            // each edge of the 16-pixel picture for the smoothed outline.
            painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
            painter.setPen(Qt::white);
            QFont font = ui::FormFont(painter.font());
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QLatin1String(kind.letter));
            // Painting ends before the pixmap is copied into the icon; the painter would otherwise
            // still be active on it until the end of the loop body.
            painter.end();
            made.emplace(kind.picture, QIcon(square));
        }
        return made;
    }();
    // A number without an entry gives an empty icon, so the item is shown with its text alone.
    const auto found = pictures.find(picture);
    return found == pictures.end() ? QIcon() : found->second;
}

// Groups the busy cursor with the work it covers.
struct BusyCursor
{
    // Override cursors form a stack, so each set needs exactly one restore. The destructor gives
    // it on early returns and exceptions too, which OkClick relies on.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

void Warn(const char* text)
{
    qyr::os::ShowMessage(text, "Warning", qyr::os::MsgIcon::Warning, qyr::os::MsgButtons::Ok);
}

// Commits a menu or group name only when the editor accepts it.
class MenuViewDelegate : public QStyledItemDelegate
{
public:
    MenuViewDelegate(TMultiLayerMenuForm& form, QObject* parent)
        : QStyledItemDelegate(parent), form_(form)
    {}

    // MenuViewEdited renames the node in the model first; only when it returns true does the base
    // class copy the text into the item. A refused name therefore leaves both the node and the
    // item with the old text.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        auto* tree = qobject_cast<QTreeWidget*>(form_.MenuView());
        if (!edit || !tree)
            return;
        QTreeWidgetItem* item = tree->itemFromIndex(index);
        if (form_.MenuViewEdited(item, edit->text()))
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TMultiLayerMenuForm& form_;
};

} // namespace

// The tree: in-place editing asks the editor first, and the keys go to it.
class MenuViewTree : public QTreeWidget
{
public:
    MenuViewTree(TMultiLayerMenuForm& form, QWidget* parent) : QTreeWidget(parent), form_(form) {}

protected:
    // The view calls this for many events, not just those that start an edit, so the editor is
    // asked only when the trigger is one that really opens it. For a selected click the base class
    // starts a timer and later calls again with AllEditTriggers, and that second call reaches
    // MenuViewEditing. Asking on the first call as well would open a template's file dialog too
    // soon.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        QTreeWidgetItem* item = itemFromIndex(index);
        const MenuNode* node = form_.NodeOf(item);
        // A click on the selected item edits after a pause: let the view wait for it.
        if (!node || trigger == SelectedClicked ||
            !(trigger == AllEditTriggers || (editTriggers() & trigger)))
            return QTreeWidget::edit(index, trigger, event);
        // False means no line editor opens: the item has no editable name, or it is a template
        // whose dialog has already run inside this call.
        if (!form_.MenuViewEditing(item))
            return false;
        return QTreeWidget::edit(index, trigger, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // While a name is being edited, Delete belongs to the text and must not remove the node.
        // Keys that MenuViewKeyDown does not take keep their usual meaning in the tree.
        if (state() != EditingState && form_.MenuViewKeyDown(event->key())) {
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }

private:
    TMultiLayerMenuForm& form_;
};

TMultiLayerMenuForm* MultiLayerMenuForm()
{
    return OpenEditor();
}

// The controls and the popup are built before the first refresh, because RefreshTree ends in
// ApplyState, which uses the buttons, popup actions and lists without checking for null. The store
// key uses at most 8 characters: "ABCDEFGHIJ" gives "ABCDEFGH", while a shorter or empty type is
// used whole.
TMultiLayerMenuForm::TMultiLayerMenuForm(QWidget* owner, const MenuEditorSource& source,
                                         const std::string& ecuType)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(source.Dialogs), tree_(source), key_(UserMenusKey(ecuType.substr(0, 8)))
{
    BusyCursor busy;
    OpenEditor() = this;
    setObjectName(QStringLiteral("MultiLayerMenuForm"));
    setWindowTitle(QStringLiteral("Menus"));
    BuildControls();
    BuildPopup();

    qyr::model::RegFunc registry(qyr::model::BaseKey);
    // With no store the load is skipped and the form still opens, showing the tree as it was
    // constructed.
    if (qyr::os::Registry* store = registry.Registry()) {
        try {
            tree_.Load(*store, key_);
        } catch (const qyr::os::RegistryError&) {
            // A store that cannot be read shows no menus; OK would then write the tree as edited.
        }
    }
    // The lists are filled before the window is sized, since filling them sets the minimum widths
    // that the layout may take into account.
    RefreshLists();
    RefreshTree();
    // Wider than its first size where the lists' names need it.
    const QSize size = QSize(500, 378).expandedTo(layout()->minimumSize());
    setMinimumSize(size);
    resize(size);
    if (owner) {
        // Centres the form on the owner's top-level window, which works only after resize because
        // rect() must have its final size. For a form of 500 by 378, rect().center() is (249,
        // 188), so an owner centred at (800, 500) puts the form at (551, 312).
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - rect().center());
    }
}

TMultiLayerMenuForm::~TMultiLayerMenuForm() = default;

QTreeWidget* TMultiLayerMenuForm::MenuView() const
{
    return menuView_;
}

void TMultiLayerMenuForm::BuildControls()
{
    // Stores the new button through the reference and also returns it, so that one expression
    // creates it and places it in a layout. Auto-default is switched off because a focused
    // auto-default button would take Return away from Ok.
    auto button = [this](QPushButton*& made, const char* name, const char* text, const char* hint,
                         void (TMultiLayerMenuForm::*handler)()) {
        made = new QPushButton(QString::fromLatin1(text), this);
        made->setObjectName(QLatin1String(name));
        made->setAutoDefault(false);
        if (hint)
            made->setToolTip(QString::fromLatin1(hint));
        connect(made, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return made;
    };
    auto speedButton = [this](QToolButton*& made, const char* name, QStyle::StandardPixmap picture,
                              const char* hint, void (TMultiLayerMenuForm::*handler)()) {
        made = new QToolButton(this);
        made->setObjectName(QLatin1String(name));
        made->setIcon(style()->standardIcon(picture));
        made->setAutoRaise(true);
        if (hint)
            made->setToolTip(QString::fromLatin1(hint));
        connect(made, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        return made;
    };

    // The tree.
    auto* viewGroup = new QGroupBox(QStringLiteral("Menu View"), this);
    viewGroup->setObjectName(QStringLiteral("MenuViewGroup"));
    menuView_ = new MenuViewTree(*this, viewGroup);
    menuView_->setObjectName(QStringLiteral("MenuView"));
    menuView_->setHeaderHidden(true);
    menuView_->setColumnCount(1);
    // Double-click is left out of the edit triggers, so it keeps its usual effect of opening or
    // closing a branch.
    menuView_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    // A view does not take ownership of its delegate, so the delegate gets the view as its parent
    // and goes with it.
    menuView_->setItemDelegate(new MenuViewDelegate(*this, menuView_));
    menuView_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* viewLayout = new QVBoxLayout(viewGroup);
    viewLayout->addWidget(menuView_);
    // Clearing the tree during a rebuild also changes the current item. Without the guard that
    // would select null in the model, and RefreshTree would have no selection left to restore.
    connect(menuView_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!refreshing_)
            MenuViewChange(current);
    });
    // Expansion is kept in the node because the items do not survive a rebuild; AddItems reads it
    // back. The collapse handler below is its counterpart.
    connect(menuView_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (MenuNode* node = NodeOf(item); node && !refreshing_)
            node->Expanded = true;
    });
    connect(menuView_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (MenuNode* node = NodeOf(item); node && !refreshing_)
            node->Expanded = false;
    });
    // The item under the pointer becomes current before the popup opens, so that MenuViewChange
    // has already set the popup's actions for it. A click on empty space keeps the present
    // selection. The position is in viewport coordinates, hence the mapping through viewport().
    connect(menuView_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* item = menuView_->itemAt(at))
            menuView_->setCurrentItem(item);
        popup_->popup(menuView_->viewport()->mapToGlobal(at));
    });

    // The speed buttons between tree and lists.
    auto* speed = new QVBoxLayout;
    speed->addStretch();
    speed->addWidget(speedButton(addSelection_, "AddSelection", QStyle::SP_ArrowLeft,
                                 "Add the current selection to the menu",
                                 &TMultiLayerMenuForm::AddSelectionClick));
    // A click on the arrow leaves the keys in the list, where Return adds the selection: the
    // tree that took the items has them instead, so a Return after the click does not add the
    // same items again.
    connect(addSelection_, &QToolButton::clicked, menuView_, [this] { menuView_->setFocus(); });
    speed->addWidget(speedButton(moveUp_, "MoveUp", QStyle::SP_ArrowUp,
                                 "Move the selected menu or menu item up",
                                 &TMultiLayerMenuForm::MoveUpClick));
    speed->addWidget(speedButton(moveDown_, "MoveDown", QStyle::SP_ArrowDown,
                                 "Move the selected menu or menu item down",
                                 &TMultiLayerMenuForm::MoveDownClick));
    speed->addWidget(speedButton(sbDeleteMenu_, "SBDeleteMenu", QStyle::SP_TrashIcon, nullptr,
                                 &TMultiLayerMenuForm::DeleteMenuClick));
    speed->addStretch();

    // The lists.
    available_ = new QGroupBox(QStringLiteral("Available tables/maps/logs"), this);
    available_->setObjectName(QStringLiteral("Available"));
    auto* availableLayout = new QVBoxLayout(available_);
    hideAssigned_ = new QCheckBox(QStringLiteral("Hide assigned items"), available_);
    hideAssigned_->setObjectName(QStringLiteral("HideAssigned"));
    hideAssigned_->setChecked(true);
    connect(hideAssigned_, &QCheckBox::clicked, this, [this] { HideAssignedClick(); });
    availableLayout->addWidget(hideAssigned_);
    const char* names[3][2] = {{"OptionList", "HidOptionList"},
                               {"ParamList", "HidParamList"},
                               {"TableMapList", "HidTableMapList"}};
    // The loop numbers are the index into lists_ and must agree with the integer values of
    // AvailableKind, which List and RefreshLists cast to and from. All six lists share one layout
    // and start hidden; ApplyState shows one at most. Each gets the event filter, which gives
    // Return the same effect as a double-click.
    for (int kind = 0; kind < 3; ++kind) {
        for (int hidden = 0; hidden < 2; ++hidden) {
            auto* list = new QListWidget(available_);
            list->setObjectName(QLatin1String(names[kind][hidden]));
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            list->setVisible(false);
            list->installEventFilter(this);
            connect(list, &QListWidget::itemDoubleClicked, this, [this] { AddSelectionClick(); });
            availableLayout->addWidget(list);
            lists_[kind][hidden] = list;
        }
    }

    auto* top = new QHBoxLayout;
    top->addWidget(viewGroup, 3);
    top->addLayout(speed);
    top->addWidget(available_, 2);

    // The commands.
    auto* insertGroup = new QGroupBox(QStringLiteral("Insert"), this);
    insertGroup->setObjectName(QStringLiteral("InsertGroup"));
    auto* insertLayout = new QGridLayout(insertGroup);
    const char* underSelected = "Inserts a menu under the currently selected position";
    insertLayout->addWidget(button(insertRoot_, "InsertRoot", "Root menu", underSelected,
                                   &TMultiLayerMenuForm::InsertRootClick),
                            0, 0);
    insertLayout->addWidget(button(insertMenu_, "InsertAMenu", "Menu", underSelected,
                                   &TMultiLayerMenuForm::InsertAMenuClick),
                            0, 1);
    insertLayout->addWidget(
        button(insertOption_, "InsertOption", "Options",
               "Inserts a menu item under the currently selected menu that shows selected options",
               &TMultiLayerMenuForm::InsertOptionClick),
        0, 2);
    insertLayout->addWidget(button(insertParameter_, "InsertParameter", "Parameters",
                                   "Inserts a menu item under the selected menu showing parameters",
                                   &TMultiLayerMenuForm::InsertParameterClick),
                            1, 0);
    insertLayout->addWidget(button(insertTemplate_, "InsertTemplate", "Templates",
                                   "Inserts a template under the selected menu",
                                   &TMultiLayerMenuForm::InsertTemplateClick),
                            1, 1);
    insertLayout->addWidget(button(separatorButton_, "SeparatorButton", "Separator", nullptr,
                                   &TMultiLayerMenuForm::SeparatorButtonClick),
                            1, 2);

    // These two need no member: their enabled state and caption are not changed later, and the
    // form owns them as their parent.
    QPushButton* cancel = nullptr;
    QPushButton* ok = nullptr;
    auto* right = new QGridLayout;
    right->addWidget(
        button(deleteMenu_, "DeleteMenu", "Delete", nullptr, &TMultiLayerMenuForm::DeleteMenuClick),
        0, 0);
    right->addWidget(
        button(hideMenu_, "HideMenu", "Hide / Show", nullptr, &TMultiLayerMenuForm::HideMenuClick),
        0, 1);
    right->addWidget(button(cancel, "Cancel", "Cancel", nullptr, &TMultiLayerMenuForm::CancelClick),
                     1, 0);
    right->addWidget(button(ok, "Ok", "Ok", nullptr, &TMultiLayerMenuForm::OkClick), 1, 1);
    // Return accepts the editor, unless a list or the name being edited takes it first.
    ok->setDefault(true);
    // The empty third row takes the spare height, which keeps the four buttons together at the
    // top.
    right->setRowStretch(2, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(insertGroup, 1);
    bottom->addLayout(right);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
}

void TMultiLayerMenuForm::BuildPopup()
{
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("MenuViewPopup"));
    // Each action calls the same handler as the matching button. A command added here also needs
    // its entry in ApplyState, or its action stays enabled whatever is selected.
    auto add = [this](QAction*& made, const char* name, const char* caption,
                      void (TMultiLayerMenuForm::*handler)()) {
        made = popup_->addAction(QString::fromLatin1(caption));
        made->setObjectName(QLatin1String(name));
        connect(made, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    add(popupRoot_, "InsertRootMenu1", "Insert root menu", &TMultiLayerMenuForm::InsertRootClick);
    add(popupMenu_, "InsertMenu1", "Insert menu", &TMultiLayerMenuForm::InsertAMenuClick);
    add(popupOption_, "InsertOptionGroup1", "Insert option group",
        &TMultiLayerMenuForm::InsertOptionClick);
    add(popupParameter_, "InsertParameterGroup1", "Insert parameter group",
        &TMultiLayerMenuForm::InsertParameterClick);
    add(popupTemplate_, "InsertTemplate1", "Insert template",
        &TMultiLayerMenuForm::InsertTemplateClick);
    add(popupSeparator_, "InsertSeparator1", "Insert separator",
        &TMultiLayerMenuForm::SeparatorButtonClick);
    popup_->addSeparator();
    add(popupDelete_, "DeleteItem1", "Delete item", &TMultiLayerMenuForm::DeleteMenuClick);
    add(popupHide_, "HideShowMenu1", "Hide/show menu", &TMultiLayerMenuForm::HideMenuClick);
}

// ---------------------------------------------------------------------------------------------
// Copying the model into the controls

QTreeWidgetItem* TMultiLayerMenuForm::ItemOf(const MenuNode* node) const
{
    // Walks the whole tree, children included, until an item carries this address. The result is
    // good only until the next RefreshTree, which deletes the items.
    if (!node)
        return nullptr;
    QTreeWidgetItemIterator it(menuView_);
    for (; *it; ++it) {
        if (NodeOf(*it) == node)
            return *it;
    }
    return nullptr;
}

MenuNode* TMultiLayerMenuForm::NodeOf(const QTreeWidgetItem* item) const
{
    // The address is stored as a plain number and gives no ownership. An item without the data
    // yields 0 and so null, but the address of a node that is gone would still come back as if
    // valid.
    return item ? reinterpret_cast<MenuNode*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

void TMultiLayerMenuForm::AddItems(QTreeWidgetItem* parent, const MenuNode& node)
{
    // Making an item with a parent appends it, so siblings appear in the order in which the model
    // holds them.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(menuView_);
    item->setText(0, ui::ToQString(node.NodeText));
    item->setIcon(0, KindPicture(MenuEditorTree::Picture(node.Item)));
    item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Menus and groups are renamed in place; a template's "edit" chooses its file.
    if (MenuEditorTree::IsKey(node.Item.Kind) || node.Item.Kind == MenuKindTemplate)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    for (const auto& child : node.Children)
        AddItems(item, *child);
    item->setExpanded(node.Expanded);
}

// Makes all items anew, so item pointers taken earlier are invalid afterwards. The selection comes
// from the model and not from the old current item; when the model has none, or its node has no
// item, nothing is current.
void TMultiLayerMenuForm::RefreshTree()
{
    refreshing_ = true;
    menuView_->clear();
    for (const auto& node : tree_.TopLevel())
        AddItems(nullptr, *node);
    QTreeWidgetItem* current = ItemOf(tree_.Selected());
    menuView_->setCurrentItem(current);
    if (current)
        menuView_->scrollToItem(current);
    refreshing_ = false;
    // The guard kept MenuViewChange from running for the restored selection, so the commands are
    // brought up to date here.
    ApplyState();
}

void TMultiLayerMenuForm::RefreshLists()
{
    for (int kind = 0; kind < 3; ++kind) {
        for (int hidden = 0; hidden < 2; ++hidden) {
            QListWidget* list = lists_[kind][hidden];
            QStringList chosen;
            // The chosen texts are copied before clear() deletes the items. If "Boost" and "Idle"
            // were selected and the new entries hold only "Idle", just that one is selected again.
            for (const QListWidgetItem* item : list->selectedItems())
                chosen << item->text();
            list->clear();
            const AvailableList& entries =
                hidden ? tree_.Unassigned(AvailableKind(kind)) : tree_.All(AvailableKind(kind));
            for (const AvailableEntry& entry : entries.Entries()) {
                auto* item = new QListWidgetItem(ui::ToQString(entry.Text), list);
                item->setData(ValueRole, entry.Value);
                if (chosen.contains(item->text()))
                    item->setSelected(true);
            }
        }
    }
    // Each list as wide as the longest name of them all, so no name is cut at its edge.
    int widest = 0;
    for (const auto& pair : lists_)
        for (const QListWidget* list : pair)
            widest = std::max(widest, components::ListFitWidth(*list, 0));
    // Hidden lists get the same minimum, so switching between kinds or ticking the box does not
    // ask for a new width. If the six need 90, 140, 120, 80, 130 and 100 pixels, each gets 140.
    for (const auto& pair : lists_)
        for (QListWidget* list : pair)
            list->setMinimumWidth(widest);
}

QListWidget* TMultiLayerMenuForm::List(AvailableKind kind, bool unassigned) const
{
    return lists_[int(kind)][unassigned ? 1 : 0];
}

// Null when the selection calls for no list, so callers must check. A ticked box picks the list of
// unassigned entries, an empty one the full list.
QListWidget* TMultiLayerMenuForm::ListOnView() const
{
    const MenuEditorState state = tree_.State();
    if (!state.ListVisible)
        return nullptr;
    return List(state.List, hideAssigned_->isChecked());
}

void TMultiLayerMenuForm::ApplyState()
{
    const MenuEditorState state = tree_.State();
    // A root menu can be inserted whatever is selected, even nothing. The two move buttons are not
    // touched in this method and stay enabled.
    insertRoot_->setEnabled(true);
    popupRoot_->setEnabled(true);
    // Pairs each button with its popup action, so that both are enabled or disabled by the same
    // flag and cannot drift apart.
    const struct
    {
        QPushButton* button;
        QAction* popup;
        bool enabled;
    } commands[] = {
        {insertMenu_, popupMenu_, state.InsertMenu},
        {insertOption_, popupOption_, state.InsertOption},
        {insertParameter_, popupParameter_, state.InsertParameter},
        {insertTemplate_, popupTemplate_, state.InsertTemplate},
        {separatorButton_, popupSeparator_, state.InsertSeparator},
        {deleteMenu_, popupDelete_, state.Delete},
        {hideMenu_, popupHide_, state.HideShow},
    };
    for (const auto& command : commands) {
        command.button->setEnabled(command.enabled);
        command.popup->setEnabled(command.enabled);
    }
    sbDeleteMenu_->setEnabled(state.Delete);
    addSelection_->setEnabled(state.AddSelection);
    hideMenu_->setText(ui::ToQString(state.HideShowCaption));
    popupHide_->setText(ui::ToQString(state.HideShowPopupCaption));

    QListWidget* shown = state.ListVisible ? List(state.List, hideAssigned_->isChecked()) : nullptr;
    // At most one list matches; a null shown matches none and hides all six.
    for (auto& pair : lists_) {
        for (QListWidget* list : pair)
            list->setVisible(list == shown);
    }
    available_->setVisible(state.ListVisible);
    hideAssigned_->setVisible(state.ListVisible);
    available_->setTitle(ui::ToQString(state.AvailableCaption));
}

void TMultiLayerMenuForm::Changed()
{
    RefreshLists();
    RefreshTree();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMultiLayerMenuForm::MenuViewChange(QTreeWidgetItem* item)
{
    // A null item selects null in the model. Only the state is applied afterwards, since a new
    // selection changes which list is visible and not what the lists hold.
    tree_.Select(NodeOf(item));
    ApplyState();
}

bool TMultiLayerMenuForm::MenuViewEditing(QTreeWidgetItem* item)
{
    MenuNode* node = NodeOf(item);
    if (!node)
        return false;
    if (MenuEditorTree::IsKey(node->Item.Kind))
        return true;
    if (node->Item.Kind != MenuKindTemplate)
        return false;

    // The form's own dialogs object is made only if the source supplied none, and lives until this
    // method returns.
    std::unique_ptr<KzDialogs> own;
    KzDialogs* dialogs = dialogs_;
    if (!dialogs) {
        own = std::make_unique<KzDialogs>();
        dialogs = own.get();
    }
    // A cancelled dialog or an empty file name leaves the template as it was.
    if (dialogs->Execute(FileKind::OpenTemplate) && !dialogs->FileName.empty()) {
        tree_.SetTemplateFile(node, dialogs->FileName);
        // The item stays: the view may be in the middle of its own click handling.
        if (QTreeWidgetItem* shown = ItemOf(node))
            shown->setText(0, ui::ToQString(node->NodeText));
    }
    return false;
}

bool TMultiLayerMenuForm::MenuViewEdited(QTreeWidgetItem* item, const QString& text)
{
    MenuNode* node = NodeOf(item);
    // The flag covers both the rename and its warning box, so a commit that arrives while the box
    // is open returns false here and no second box appears. For example, the text A\B gives
    // BadCharacter, one warning and false.
    if (!node || committing_)
        return false;
    committing_ = true;
    const RenameResult result = tree_.Rename(node, ui::FromQString(text));
    if (result == RenameResult::Empty)
        Warn("Menu item must have text!");
    else if (result == RenameResult::BadCharacter)
        Warn("Menu item text cannot contain \"\\\"!");
    committing_ = false;
    return result == RenameResult::Accepted;
}

bool TMultiLayerMenuForm::MenuViewKeyDown(int key)
{
    if (key == Qt::Key_Delete && tree_.Selected()) {
        DeleteMenuClick();
        return true;
    }
    return false;
}

void TMultiLayerMenuForm::HideAssignedClick()
{
    // Both versions of each list are kept filled, so ticking the box only swaps which one is
    // visible.
    ApplyState();
}

void TMultiLayerMenuForm::AddSelectionClick()
{
    QListWidget* list = ListOnView();
    // Double-click and Return in a list come here without passing through the button, so its
    // enabled state is checked for them too.
    if (!list || !addSelection_->isEnabled())
        return;
    std::vector<AvailableEntry> chosen;
    // Goes through the rows from top to bottom, so entries are passed on in list order and not in
    // the order of clicking: choosing row 5 and then row 2 passes row 2 first. They are copied
    // because Changed deletes the list items.
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        if (item->isSelected())
            chosen.push_back({ui::FromQString(item->text()), item->data(ValueRole).toInt()});
    }
    tree_.AddSelection(chosen);
    Changed();
}

void TMultiLayerMenuForm::MoveUpClick()
{
    // A move assigns and frees no entries, so the tree alone is rebuilt.
    tree_.MoveUp();
    RefreshTree();
}

void TMultiLayerMenuForm::MoveDownClick()
{
    tree_.MoveDown();
    RefreshTree();
}

void TMultiLayerMenuForm::DeleteMenuClick()
{
    // The Delete key, the popup and two buttons lead here. After the deletion the old items may
    // still hold addresses of nodes that are gone, so Changed must follow before any of those
    // nodes is used.
    if (!tree_.Selected())
        return;
    tree_.DeleteSelected();
    Changed();
}

void TMultiLayerMenuForm::InsertRootClick()
{
    tree_.InsertRootMenu();
    RefreshTree();
}

void TMultiLayerMenuForm::InsertAMenuClick()
{
    // The button's state, set by the last ApplyState, serves as the rule for direct calls as well.
    // The other insert handlers with this test work the same way.
    if (!insertMenu_->isEnabled())
        return;
    tree_.InsertMenu();
    RefreshTree();
}

void TMultiLayerMenuForm::InsertOptionClick()
{
    if (!insertOption_->isEnabled())
        return;
    tree_.InsertOptionGroup();
    RefreshTree();
}

void TMultiLayerMenuForm::InsertParameterClick()
{
    if (!insertParameter_->isEnabled())
        return;
    tree_.InsertParamGroup();
    RefreshTree();
}

void TMultiLayerMenuForm::InsertTemplateClick()
{
    if (!insertTemplate_->isEnabled())
        return;
    // The tree is rebuilt first so that the new node has an item to pass on, and then the file
    // dialog opens at once. Cancelling it keeps the inserted template. The result is ignored,
    // since a template never opens the line editor.
    MenuNode* added = tree_.InsertTemplate();
    RefreshTree();
    if (added)
        MenuViewEditing(ItemOf(added));
}

void TMultiLayerMenuForm::SeparatorButtonClick()
{
    if (!separatorButton_->isEnabled())
        return;
    tree_.InsertSeparator();
    RefreshTree();
}

void TMultiLayerMenuForm::HideMenuClick()
{
    // The rebuild gives the node its new picture, and the ApplyState at its end updates the Hide /
    // Show captions.
    tree_.ToggleHidden();
    RefreshTree();
}

void TMultiLayerMenuForm::CancelClick()
{
    // Edits live in tree_ alone until OkClick saves them, so closing is enough to drop them.
    reject();
}

void TMultiLayerMenuForm::OkClick()
{
    {
        // The enclosing block ends the busy cursor before accept() closes the form. Both failure
        // paths return from inside it, so the form stays open with its edits.
        BusyCursor busy;
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        qyr::os::Registry* store = registry.Registry();
        if (!store) {
            qyr::os::ShowMessage("The menus cannot be saved: the settings store cannot be opened.",
                                 qyr::model::MessageCaption(), qyr::os::MsgIcon::Error,
                                 qyr::os::MsgButtons::Ok);
            return;
        }
        try {
            tree_.Save(*store, key_);
        } catch (const qyr::os::RegistryError& error) {
            // Nothing was written; the edits stay for another try or Cancel.
            qyr::os::ShowMessage(error.what(), qyr::model::MessageCaption(),
                                 qyr::os::MsgIcon::Error, qyr::os::MsgButtons::Ok);
            return;
        }
    }
    accept();
}

bool TMultiLayerMenuForm::eventFilter(QObject* watched, QEvent* event)
{
    // Return in a list would otherwise travel on to the dialog and press Ok, closing the editor.
    // Returning true stops it there, even when AddSelectionClick finds nothing to add. Both the
    // main Return key and the keypad's Enter are covered.
    if (event->type() == QEvent::KeyPress && qobject_cast<QListWidget*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddSelectionClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qyr::shell
