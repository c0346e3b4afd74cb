#pragma once

// "File Notes": shows and edits the notes of one open data file. OK writes them into the data
// file's notes item (reaching the file when it is saved); Cancel and Escape write nothing.
#include "logprog/model/VelmoraImport.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qyr::logshell {

class TNotesForm : public QDialog
{
    Q_OBJECT

public:
    explicit TNotesForm(QWidget* parent = nullptr);
    ~TNotesForm() override;

    void SetSession(logmodel::SessionHandle session) { session_ = session; }
    // The caption "Notes for <file name>" and the notes item's text, else the ".inf" companion.
    void LoadNotes();

    QPlainTextEdit* Notes = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    bool IsModified() const { return modified_; }

    void FormShow();
    void OKBtnClick();
    void CancelBtnClick();
    void NotesChange();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    logmodel::SessionHandle session_ = -1;
    bool modified_ = false;
    bool loading_ = false;
    // The notes were cut to the limit and the user told, and have not been shorter since.
    bool cutTold_ = false;
};

} // namespace qyr::logshell
