#pragma once

#include "calprog/editors/EditorPrompts.h"

#include "platform/ui/WindowSlot.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qyr::editors {

// "Selection Editor": the one prompt for the value or formula that a selection operation
// applies. The caller sets the prompt, runs the dialog through ui::ExecModal and reads Edit1 on
// OK; the dialog itself changes nothing.
class TSelForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSelForm(QWidget* owner = nullptr);
    ~TSelForm() override;

    // The caption becomes the prompt; the value line is emptied.
    void SetPrompt(const QString& prompt);
    // The value line shows the text (a preset value).
    void SetValue(const QString& text);
    QString Value() const;
    // Runs on OK: an answer it refuses is not taken; the reason is shown and the dialog stays
    // open with the text selected, so the user retypes. Cleared by SetPrompt.
    void SetCheck(AnswerCheck check);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* OkButton;
    QPushButton* CancelButton;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();

    AnswerCheck check;
};

// Made by the main window at start, freed when it closes; null meanwhile.
ui::WindowSlot<TSelForm>& SelForm();

} // namespace qyr::editors
