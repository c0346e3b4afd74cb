#pragma once

#include "platform/os/MessageBox.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace qyr::ui {

// The dialog seam's Qt side. Every message box goes through os::ShowMessage, every modal form
// through ExecModal and every file or folder dialog through FileDialog, never through exec()
// directly, so that the scripted UI can answer and record each of them.

// Modal results: OK and Cancel are QDialog's accept and reject; the others keep the numbers
// of the message-box answers.
enum ModalResult : int
{
    mrCancel = 0,
    mrOk = 1,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Installs the QMessageBox handler on the seam (at program start, once QApplication exists)
// and returns the handler it replaces. A box raised on another thread is shown on the UI
// thread while the caller waits for the answer. The scripted UI replaces it: install that
// afterwards (InstallScriptedUiIfRequested).
os::MessageHandler InstallQtMessageHandler();

// The answer Escape (or the window's close box) gives: Cancel, else No, else OK, else Abort.
os::MsgAnswer EscapeAnswer(os::MsgButtons buttons);

// The help file whose topics the boxes' Help buttons open (only the log program's boxes
// carry a help context).
inline constexpr char MessageHelpFile[] = "QyrLog";

// A message box exactly as asked: caption, plain text, icon, buttons, the first button default
// and the Escape answer above; with a help context also a Help button that runs the help and
// leaves the box open. The caller runs it.
void SetUpMessageBox(QMessageBox& box, const os::MessageBoxRequest& request);
os::MsgAnswer AnswerOf(const QMessageBox& box, os::MsgButtons buttons);

// The splash stays on top of every window, so a box or form shown while it is up would open
// beneath it and the program would look hung: the seam closes the splash named here before it
// shows (or a hook answers) the first message box, modal form or file dialog. A program names
// its splash once it is shown; the seam forgets it when it goes.
void SetSplash(QWidget* splash);
// Closes the named splash now, if it is still shown.
void CloseSplash();

// Runs a modal form and returns its modal result.
int ExecModal(QDialog& dialog);

// Replaces the way modal forms run (the scripted UI answers them); returns the hook it
// replaces. Without a hook a form runs with exec().
using ModalHook = std::function<int(QDialog&)>;
ModalHook SetModalHook(ModalHook hook);

// An open, save or folder dialog (non-native QFileDialog, so extra widgets fit in and tests
// can reach it). Texts are Qt's; the filter is "description|pattern|description|pattern..."
// with ";" between several patterns of one entry, and the filter index counts from 1.
class FileDialog
{
public:
    enum class Mode
    {
        Open,
        Save,
        Folder,
    };
    using ExtraWidgets = std::function<void(QFileDialog&)>;

    explicit FileDialog(Mode mode) : mode_(mode) {}

    void SetTitle(const QString& title) { title_ = title; }
    void SetFolder(const QString& folder) { folder_ = folder; }
    void SetFileName(const QString& name) { fileName_ = name; }
    void SetFilter(const QString& filter) { filter_ = filter; }
    void SetFilterIndex(int index) { filterIndex_ = index; }
    // "cal", ".cal" or "*.cal": added to a typed name that has no extension.
    void SetDefaultExtension(const QString& extension);
    // Called with the dialog once it is set up and before it runs: adds panels of its own.
    void SetExtraWidgets(ExtraWidgets extras) { extras_ = std::move(extras); }
    // An open dialog that takes several files at once (FileNames()). A hook answers with the
    // paths joined by "|".
    void SetMultiSelect(bool on) { multiSelect_ = on; }
    bool MultiSelect() const { return multiSelect_; }

    // True when a file (folder) was chosen: FileName() is then its full path and
    // FilterIndex() the entry chosen. After a cancel FileName() is empty.
    bool Execute(QWidget* parent = nullptr);

    Mode GetMode() const { return mode_; }
    const QString& Title() const { return title_; }
    const QString& Folder() const { return folder_; }
    const QString& FileName() const { return fileName_; }
    // Every chosen path (FileName() is the first); empty after a cancel.
    const QStringList& FileNames() const { return fileNames_; }
    const QString& Filter() const { return filter_; }
    int FilterIndex() const { return filterIndex_; }
    const QString& DefaultExtension() const { return defaultExtension_; }
    // The title shown: the one set, else the mode's own.
    QString ShownTitle() const;

    // The filter's entries as the dialog shows them ("description (pattern pattern)").
    QStringList NameFilters() const;
    QStringList Descriptions() const;
    // For a save dialog: asks through the seam before a file is replaced; true to go on.
    bool ConfirmOverwrite(const QString& path) const;

private:
    Mode mode_;
    QString title_;
    QString folder_;
    QString fileName_;
    QStringList fileNames_;
    bool multiSelect_ = false;
    QString filter_;
    int filterIndex_ = 1;
    QString defaultExtension_;
    ExtraWidgets extras_;
};

// Replaces the way file dialogs run (the scripted UI answers them): called with the set-up
// dialog, it returns the chosen path or nothing for a cancel. A save dialog's overwrite
// question is still asked; a No shows the dialog again (calls the hook again).
using FileDialogHook = std::function<std::optional<QString>(FileDialog&, QFileDialog&)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

} // namespace qyr::ui
