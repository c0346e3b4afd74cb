#pragma once

// The option-group window, TCustGenOPWnd: the options an option group of the user menus names,
// one row each, in the main window's work area. One window per group key; it enters a slot of
// CustGenOPWnd() while open.
#include "model/Views.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;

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

    // OptionGroupView
    void RefreshOption(int optionIndex) override;
    void RefreshAll() override;

private:
    TCustGenOPWnd(QWidget* owner, const std::string& keyPath, int slot);
    void BuildLayout();
    QString OptionText(int optionIndex) const;

    std::string keyPath_;
    int slot_ = -1;
    std::vector<int> rows_;
    std::vector<QLabel*> values_;
    qyr::model::ViewRegistration<qyr::model::OptionGroupView> entry_;
};

} // namespace qyr::shell
