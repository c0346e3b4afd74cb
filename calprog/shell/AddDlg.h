#pragma once

// The panels the calibration program adds below its file dialogs: the notes of the calibration
// selected, the notes of the calibration being saved, and the template-button check box. Each
// is added to a non-native QFileDialog before it runs (FileDialog::SetExtraWidgets).
#include <QString>

#include <functional>
#include <string>

class QFileDialog;

namespace qyr::shell {

// Object names of the panels' boxes, for tests and the scripted UI's form steps.
inline constexpr char NotesBoxName[] = "NotesBox";
inline constexpr char TemplateButtonBoxName[] = "AddTemplateButtonBox";

// Notes are kept in files with "\r\n" line ends, as the program has always written them; the
// boxes show them with Qt's "\n".
QString NotesToQString(const std::string& notes);
std::string NotesFromQString(const QString& text);

// A read-only notes box that shows notesOf(path) for the existing file that the selection
// moves to, and nothing for a folder or a name without a file. filterChosen gets the 1-based
// entry each time the user picks an entry of the file-type list.
void AddOpenNotesPanel(QFileDialog& dialog,
                       std::function<std::string(const std::string& path)> notesOf,
                       std::function<void(int entry)> filterChosen);

// An editable notes box showing notes; every change is copied back into notes at once, so
// the text stands in notes however the dialog ends.
void AddSaveNotesPanel(QFileDialog& dialog, std::string& notes);

// The check box "Add template button", checked at each opening; flag follows it.
void AddCheckPanel(QFileDialog& dialog, bool& flag);

// The extended error codes of the platform's file dialog and their texts. Qt's dialog reports
// none of them; the table is kept so that the texts stay on record.
struct CommonDialogError
{
    unsigned code;
    const char* text;
};
inline constexpr CommonDialogError CommonDialogErrors[] = {
    {1, "The lStructSize member of the initialization structure for the corresponding common "
        "dialog box is invalid"},
    {2, "The common dialog box function failed during initialization. This error often occurs "
        "when sufficient memory is not available."},
    {3, "The ENABLETEMPLATE flag was set in the Flags member of the initialization structure for "
        "the corresponding common dialog box, but you failed to provide a corresponding "
        "template."},
    {4, "The ENABLETEMPLATE flag was set in the Flags member of the initialization structure for "
        "the corresponding common dialog box, but you failed to provide a corresponding instance "
        "handle."},
    {5, "The common dialog box function failed to load a specified string."},
    {6, "The common dialog box function failed to find a specified resource."},
    {7, "The common dialog box function failed to load a specified resource."},
    {8, "The common dialog box function failed to lock a specified resource."},
    {9, "The common dialog box function was unable to allocate memory for internal structures."},
    {10, "The common dialog box function was unable to lock the memory associated with a "
         "handle."},
    {11, "The ENABLEHOOK flag was set in the Flags member of the initialization structure for the "
         "corresponding common dialog box, but you failed to provide a pointer to a "
         "corresponding hook procedure."},
    {12, "The RegisterWindowMessage function returned an error code when it was called by the "
         "common dialog box function."},
    {0x3001, "An attempt to subclass a list box failed because sufficient memory was not "
             "available."},
    {0x3002, "A filename is invalid."},
    {0x3003, "The buffer pointed to by the lpstrFile member of the OPENFILENAME structure is too "
             "small for the filename specified by the user. The first two bytes of the lpstrFile "
             "buffer contain an integer value specifying the size, in bytes (ANSI version) or "
             "characters (Unicode version), required to receive the full name."},
    {0xFFFF, "The dialog box could not be created. The common dialog box function's call to the "
             "DialogBox function failed. For example, this error occurs if the common dialog box "
             "call specifies an invalid window handle."},
};

} // namespace qyr::shell
