#pragma once

// "Notes": the user's notes for a PC log about to be saved, and whether a saved log opens in
// the log-analysis program ("OpenLogOnSave" under "Defaults", stored only by "Close").
#include <QDialog>

#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace qyr::logging {

class TNotes : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxNotes = 65535;

    explicit TNotes(QWidget* owner);

    // The memo's text as 8-bit text, at most MaxNotes characters.
    std::string NotesText() const;

    // Published handlers.
    // Enter as the very first key closes the dialog; false when the memo handles the key.
    bool NotesKeyDown(int key);
    void CloseButtonClick();

    QPlainTextEdit* Notes = nullptr;
    QCheckBox* OpenLogBox = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyed_ = false;
};

} // namespace qyr::logging
