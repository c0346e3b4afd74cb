#pragma once

// "Maths Library Editor": builds one equation with a keypad, the keyboard and a list of the
// channels and functions, and sets its display range. The equation and its cursor rules are
// logmodel::EquationText; this window maps keys and clicks onto it and shows the result.
#include "logprog/model/EquationText.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qyr::components {
class TVEdit;
}

namespace qyr::logshell {

class TMathsEdit : public QDialog
{
    Q_OBJECT

public:
    // The equation to edit (a copy) and the names the Outputs list offers, sorted by the caller.
    TMathsEdit(const logmodel::TMaths& equation, std::vector<std::string> outputs,
               QWidget* parent = nullptr);
    ~TMathsEdit() override;

    QPlainTextEdit* EquDisp = nullptr;
    QRadioButton* OutputsBtn = nullptr;
    QRadioButton* FunctionsBtn = nullptr;
    QListWidget* ObjList = nullptr;
    QLabel* Description = nullptr;
    QCheckBox* AutoCal = nullptr;
    QLabel* MinLabel = nullptr;
    QLabel* MaxLabel = nullptr;
    components::TVEdit* GStart = nullptr;
    components::TVEdit* GEnd = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The edited equation: elements, auto range and limits (take it with
    // logmodel::TakeEditedEquation, which keeps the row's limits under auto range).
    logmodel::TMaths Result() const;
    const logmodel::EquationText& Equation() const { return equation_; }

    void FormShow();
    // True when the key was the editor's (then it is consumed).
    bool FormKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void EquDispClick(int offset);
    void KeypdClick(int key, Qt::KeyboardModifiers modifiers);
    void ObjSelClick();
    void ObjListClick();
    void ObjListDblClick();
    void AutoCalClick();
    void GStartExit();
    void GEndExit();
    // The fixed range as typed, the minimum below the maximum; false with a box saying why.
    bool CommitRange();
    void OKBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowEquation();
    void ShowRangeFields();
    bool RangeFieldHasFocus() const;

    logmodel::TMaths source_;
    logmodel::EquationText equation_;
    std::vector<std::string> outputs_;
    uint8_t autoRange_ = 1;
    double minimum_ = 0;
    double maximum_ = 0;
};

} // namespace qyr::logshell
