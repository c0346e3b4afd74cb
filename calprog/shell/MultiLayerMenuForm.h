#pragma once

// The user-menu editor: the menus of the current ECU type as a tree beside the lists of what can
// be put into them. OK replaces the type's menus in the settings store in one transaction;
// Cancel leaves the store as it was.
#include "calprog/shell/MenuEditorTree.h"

#include <QDialog>

#include <string>

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qyr::shell {

class MenuViewTree;

class TMultiLayerMenuForm : public QDialog
{
    Q_OBJECT

public:
    // Fills the lists from source and loads the tree of the ECU type (its first 8 characters)
    // from the settings store.
    TMultiLayerMenuForm(QWidget* owner, const MenuEditorSource& source, const std::string& ecuType);
    ~TMultiLayerMenuForm() override;

    MenuEditorTree& Tree() { return tree_; }
    QTreeWidget* MenuView() const;
    QMenu* Popup() const { return popup_; }
    // The list on view for the selection.
    QListWidget* ListOnView() const;
    // The tree item of a node; null when the node has none.
    QTreeWidgetItem* ItemOf(const MenuNode* node) const;
    MenuNode* NodeOf(const QTreeWidgetItem* item) const;

    // Published handlers.
    void MenuViewChange(QTreeWidgetItem* item);
    // Whether the node's text may be edited in place; a template runs the template dialog
    // instead.
    bool MenuViewEditing(QTreeWidgetItem* item);
    // A new text for a menu or group; false, after a warning, when it is refused.
    bool MenuViewEdited(QTreeWidgetItem* item, const QString& text);
    // True when the key was taken.
    bool MenuViewKeyDown(int key);
    void HideAssignedClick();
    void AddSelectionClick();
    void MoveUpClick();
    void MoveDownClick();
    void DeleteMenuClick();
    void InsertRootClick();
    void InsertAMenuClick();
    void InsertOptionClick();
    void InsertParameterClick();
    void InsertTemplateClick();
    void SeparatorButtonClick();
    void HideMenuClick();
    void CancelClick();
    void OkClick();

private:
    void BuildControls();
    void BuildPopup();
    // The tree's items made again from the model, with the expansions and the selection.
    void RefreshTree();
    void AddItems(QTreeWidgetItem* parent, const MenuNode& node);
    void RefreshLists();
    // The controls set from the selection's state.
    void ApplyState();
    // After a command that may change the tree and the lists.
    void Changed();
    QListWidget* List(AvailableKind kind, bool unassigned) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    KzDialogs* dialogs_;
    MenuEditorTree tree_;
    std::string key_;

    MenuViewTree* menuView_ = nullptr;
    QGroupBox* available_ = nullptr;
    QCheckBox* hideAssigned_ = nullptr;
    // Full and unassigned list of each kind.
    QListWidget* lists_[3][2] = {};
    QToolButton* addSelection_ = nullptr;
    QToolButton* moveUp_ = nullptr;
    QToolButton* moveDown_ = nullptr;
    QToolButton* sbDeleteMenu_ = nullptr;
    QPushButton* insertRoot_ = nullptr;
    QPushButton* insertMenu_ = nullptr;
    QPushButton* insertOption_ = nullptr;
    QPushButton* insertParameter_ = nullptr;
    QPushButton* insertTemplate_ = nullptr;
    QPushButton* separatorButton_ = nullptr;
    QPushButton* deleteMenu_ = nullptr;
    QPushButton* hideMenu_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* popupRoot_ = nullptr;
    QAction* popupMenu_ = nullptr;
    QAction* popupOption_ = nullptr;
    QAction* popupParameter_ = nullptr;
    QAction* popupTemplate_ = nullptr;
    QAction* popupSeparator_ = nullptr;
    QAction* popupDelete_ = nullptr;
    QAction* popupHide_ = nullptr;
    // A refused name shows a box, during which the editor may try to commit again.
    bool committing_ = false;
    bool refreshing_ = false;
};

// The editor while it is open; null otherwise.
TMultiLayerMenuForm* MultiLayerMenuForm();

} // namespace qyr::shell
