#pragma once

// The option-group window, TCustGenOPWnd: the options an option group of the user menus names,
// one row each, in the main window's work area. One window per group key; it enters a slot of
// CustGenOPWnd() while open.
#include "model/Views.h"

#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace qyr::shell {

class TCustGenOPWnd : public QWidget, public qyr::model::OptionGroupView
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 255;

    // Opens the window of the group key (a full path) with the owner given, or shows the one
    // already open for that key (compared ignoring case). The slot of the new window; -1 when
    // an open one was shown. A group that names no option of the current definition closes
    // at once, leaving its slot empty. Throws std::runtime_error when every slot is taken.
    static int Open(QWidget* owner, const std::string& keyPath);

    const std::string& KeyPath() const { return keyPath_; }
    int Slot() const { return slot_; }
    // The option index of each row, in row order.
    const std::vector<int>& Rows() const { return rows_; }

    // Appends a row for the named option of the current definition; ignored for a name the
    // definition lacks and once MaxRows rows exist.
    void AddOption(const std::string& name);

    // Kind of control a row shows: 0 check box ("ON"/"OFF" values), 1 numeric edit,
    // 2 option-list combo box.
    static int ControlKind(int optionIndex);
    QCheckBox* CheckBox(int row) const { return checks_.at(std::size_t(row)); }
    QLineEdit* Edit(int row) const { return edits_.at(std::size_t(row)); }
    QComboBox* Combo(int row) const { return combos_.at(std::size_t(row)); }

    // The width fixed when the layout was built, and whether the rows needed a vertical
    // scroll bar to fit the main window.
    int BaseWidth() const { return baseWidth_; }
    bool HasVerticalScrollBar() const;

    // OptionGroupView
    void RefreshOption(int optionIndex) override;
    void RefreshAll() override;

private:
    TCustGenOPWnd(QWidget* owner, const std::string& keyPath, int slot);
    void BuildLayout();
    QString OptionText(int optionIndex) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void EditEnter(int row);
    void EditStep(int row, int n);
    void CheckBoxClick(int row);
    void ComboBoxChange(int row);
    void WriteRow(int row, int raw);
    void RefreshRow(int row);

    std::string keyPath_;
    int slot_ = -1;
    std::vector<int> rows_;
    std::vector<QCheckBox*> checks_;
    std::vector<QLineEdit*> edits_;
    std::vector<QComboBox*> combos_;
    std::vector<QLabel*> units_;
    QScrollArea* scroll_ = nullptr;
    int baseWidth_ = 0;
    bool modified_ = false;
    bool updating_ = false;
    qyr::model::ViewRegistration<qyr::model::OptionGroupView> entry_;
};

} // namespace qyr::shell
