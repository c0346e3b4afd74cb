#pragma once

// The notes window: the free text of the current calibration, kept in its image and saved with
// it. At most one exists (NotesForm); it lives in the main window's frame.
#include "calprog/model/CalibrationRef.h"

#include <QWidget>

#include <functional>

class QPainter;
class QPlainTextEdit;
class QPrinter;

namespace qyr::shell {

class TNotesForm : public QWidget
{
    Q_OBJECT

public:
    // The notes of the calibration, shown at once, as a child of the owner's frame when the
    // owner is the main window.
    TNotesForm(QWidget* owner, model::CalibrationRef calibration);
    // In the given state (minimised or maximised), as a window template opens it.
    TNotesForm(QWidget* owner, model::CalibrationRef calibration, Qt::WindowStates state);
    ~TNotesForm() override;

    // Published handlers.
    void FormShow();
    void FormActivate();
    void FormClose();
    void Memo1KeyPress();

    // Prints the notes on the printer's current page on, starting further pages as needed,
    // each headed "Notes". The caller has begun the document with painter.
    void Print(QPrinter& printer, QPainter& painter);

    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    model::CalibrationRef calibration_;
    // The text as it was copied in, so that notes left alone keep their bytes.
    QString shownText_;
    bool closed_ = false;

    friend TNotesForm* NotesForm();
};

// The notes window while it is open; null once it has closed.
TNotesForm* NotesForm();

// Draws text as printed notes on pages of pageSize (device pixels of painter's device): Times
// New Roman 12, lines wrapped to the page width less ten character widths, a half line between
// lines, "Notes" in bold underlined type centred at the top of every page. newPage is called
// before every page but the first.
void PrintNotes(QPainter& painter, QSize pageSize, const std::function<void()>& newPage,
                const QString& text);

} // namespace qyr::shell
