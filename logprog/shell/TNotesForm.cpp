/*
 * Fills a memo with the notes of one data file's session, keeps the text within the notes limit
 * while it is edited, and on OK stores it back through the model. The session has to be set before
 * LoadNotes runs, because both loading and storing go through it. A change made by the user passes
 * through NotesChange, which marks the notes as modified. The form's own changes to the memo run
 * under a loading flag that makes NotesChange return at once. OK writes nothing unless that mark
 * is set.
 */
#include "logprog/shell/TNotesForm.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/FileNotes.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace qyr::logshell {

TNotesForm::TNotesForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NotesForm"));
    setWindowTitle(QStringLiteral("File Notes"));
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    Notes = new QPlainTextEdit(this);
    Notes->setObjectName(QStringLiteral("Notes"));
    Notes->setTabChangesFocus(true);
    // The memo has the focus while the user types, so it sees Escape before the dialog does; the
    // filter lets the form take the key first.
    Notes->installEventFilter(this);
    layout->addWidget(Notes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(Notes, &QPlainTextEdit::textChanged, this, [this] { NotesChange(); });
}

// The memo is a child widget and is destroyed only by the base class, after this class's own part
// is gone. Cutting the filter and the signals here keeps a late event or textChanged from reaching
// members that no longer exist.
TNotesForm::~TNotesForm()
{
    Notes->removeEventFilter(this);
    disconnect(Notes, nullptr, this, nullptr);
}

void TNotesForm::LoadNotes()
{
    const std::string fileName = logmodel::GetDataFileName(session_);
    setWindowTitle(QStringLiteral("Notes for ") +
                   ui::ToQString(std::filesystem::path(fileName).filename().string()));
    std::string text = logmodel::LoadNotes(session_, fileName);
    // Longer notes (a companion file's) cannot be kept whole: the user hears it before the
    // window shows them cut.
    if (text.size() > logmodel::NotesLimit) {
        logmodel::WarningBox(
            "The notes of " + fileName + " are " + std::to_string(text.size()) +
            " characters long, longer than the " + std::to_string(logmodel::NotesLimit) +
            " a data file's notes hold: only the first " + std::to_string(logmodel::NotesLimit) +
            " are shown, and only they are kept if the notes are saved.");
        text.resize(logmodel::NotesLimit);
        // Set here so that typing on at the limit does not bring up a second warning for the same
        // notes.
        cutTold_ = true;
    } else {
        cutTold_ = false;
    }
    loading_ = true;
    Notes->setPlainText(ui::ToQString(text));
    loading_ = false;
    // Even cut notes count as unmodified. OK without an edit then stores nothing, and the longer
    // notes stay whole where they came from.
    modified_ = false;
}

void TNotesForm::NotesChange()
{
    if (loading_)
        return;
    // The memo holds what the notes value holds, no more.
    const QString text = Notes->toPlainText();
    // The cut takes characters from the end, wherever the new ones went in. With a limit of 10,
    // typing x before "abcdefghij" leaves "xabcdefghi".
    if (size_t(text.size()) > logmodel::NotesLimit) {
        // setPlainText emits textChanged again, so without the flag this method would re-enter
        // itself. It also puts the cursor at the start, hence the move to the end.
        loading_ = true;
        Notes->setPlainText(text.left(qsizetype(logmodel::NotesLimit)));
        Notes->moveCursor(QTextCursor::End);
        loading_ = false;
        modified_ = true;
        // One cut is said once, however many keys or pastes go on past the limit: the text
        // stays at the limit until the user takes some away.
        if (cutTold_)
            return;
        cutTold_ = true;
        // Said once the edit has settled, not inside the memo's own change.
        QMetaObject::invokeMethod(
            this,
            [] {
                logmodel::WarningBox("A data file's notes hold at most " +
                                     std::to_string(logmodel::NotesLimit) +
                                     " characters: the text past them was left out.");
            },
            Qt::QueuedConnection);
        return;
    }
    // Only a text strictly below the limit arms the message again; one exactly at the limit does
    // not.
    if (size_t(text.size()) < logmodel::NotesLimit)
        cutTold_ = false;
    modified_ = true;
}

void TNotesForm::FormShow()
{
    Notes->setFocus();
}

void TNotesForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TNotesForm::eventFilter(QObject* watched, QEvent* event)
{
    // NotesKeyDown: Escape in the memo is Cancel.
    if (watched == Notes && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Returning true consumes the key, so the dialog's own Escape handling does not close the
        // form a second time.
        CancelBtnClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TNotesForm::OKBtnClick()
{
    if (modified_) {
        // When storing fails the form stays open with the text and the modified mark intact, so OK
        // can be tried again. The data file is marked as modified only after the store has worked.
        if (!logmodel::StoreNotes(session_, ui::FromQString(Notes->toPlainText()))) {
            logmodel::ErrorBox(logmodel::vlm::GetLastVEStr());
            return;
        }
        logmodel::SetDataFileModified(session_, true);
    }
    done(ui::mrOk);
}

void TNotesForm::CancelBtnClick()
{
    done(ui::mrCancel);
}

} // namespace qyr::logshell
