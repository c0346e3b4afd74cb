#pragma once

// The open dialog with a notes preview: the file dialog with a read-only box below the list
// that shows the notes of the file under the cursor (PreviewText), placed centred across the
// screen and a third of the way down its free height. It binds the structured-file library for
// itself for its lifetime, so it previews even while no other part holds the library.
#include <QString>

class QFileDialog;
class QWidget;

namespace qyr::logshell {

class TOpenVelmoraDialog
{
public:
    TOpenVelmoraDialog();
    ~TOpenVelmoraDialog();
    TOpenVelmoraDialog(const TOpenVelmoraDialog&) = delete;
    TOpenVelmoraDialog& operator=(const TOpenVelmoraDialog&) = delete;

    // Entries "description|patterns|..." as every dialog of the program takes them.
    QString Filter;
    int FilterIndex = 1;
    QString InitialDir;
    QString Title;
    // The result: the chosen file's full path. A name set beforehand is not shown.
    QString FileName;

    bool Execute(QWidget* parent = nullptr);

    // Whether the dialog's own binding of the library worked.
    bool LibraryBound() const { return bound_; }

    // Adds the preview box (object name "NotesPreview") to a file dialog and keeps it following
    // the selection; also places the dialog. For tests and Execute.
    static void AddPreview(QFileDialog& dialog);

private:
    bool bound_ = false;
};

} // namespace qyr::logshell
