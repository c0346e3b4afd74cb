#pragma once

// "Select maths to calculate": ticks which maths channels of a library are applied to a data
// file. The caller loads it from the library session, shows it modal and saves the choices.
#include "logprog/model/MathsSelection.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace qyr::logshell {

class TMathsSelector : public QDialog
{
    Q_OBJECT

public:
    explicit TMathsSelector(QWidget* parent = nullptr);

    QTableWidget* MSGrid = nullptr;
    QPushButton* AllBtn = nullptr;
    QPushButton* NoneBtn = nullptr;
    QPushButton* OKBtn = nullptr;

    // False when the library has no channel; the caller then skips the selection.
    bool LoadSelection(logmodel::SessionHandle session);
    bool SaveSelection(logmodel::SessionHandle session) const;

    const logmodel::MathsSelection& Selection() const { return selection_; }

    // Toggles the flag of a channel (grid row - 1 in the published grid's terms).
    void MSGridDblClick(int channel);
    void AllBtnClick();
    void NoneBtnClick();
    void OKBtnClick();

private:
    void Fill();

    logmodel::MathsSelection selection_;
};

} // namespace qyr::logshell
