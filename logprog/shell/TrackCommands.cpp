#include "logprog/shell/TrackCommands.h"

#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/TrackSeam.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QFile>

#include <filesystem>

namespace qyr::logshell {

namespace {

void SetEnabled(Vorn99Frame& frame, const char* name, bool enabled)
{
    if (QAction* entry = frame.Entry(name))
        entry->setEnabled(enabled);
}

// A new current track on the map: the shown map takes it, else the map is shown.
void ShowNewTrack(Vorn99Frame& frame)
{
    QAction* show = frame.Entry("TrackShow");
    if (!show)
        return;
    if (show->isChecked()) {
        if (const auto& refresh = InstalledTrackCommands().refresh)
            refresh(frame);
    } else {
        show->trigger();
    }
    SetEnabled(frame, "TrackPrint1", show->isChecked());
}

} // namespace

bool LoadTrackFile(Vorn99Frame& frame, const std::string& file, std::string* error)
{
    std::string why;
    bool loaded = false;
    // Only a name with nothing there is not found; a folder or an unreadable file is read and
    // refused with the system's reason.
    std::error_code unknown;
    if (!std::filesystem::exists(file, unknown) && !unknown)
        why = "Cannot find " + file;
    else if (const auto& load = InstalledTrackCommands().load)
        loaded = load(frame, file, why);
    SetEnabled(frame, "TrackShow", loaded);
    if (error)
        *error = why;
    return loaded;
}

void OpenTrackCommand(Vorn99Frame& frame)
{
    logmodel::LogSettings& settings = frame.Settings();
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Open Track Definition"));
    dialog.SetFilter(QStringLiteral("Track Definitions (*.trk)|*.trk"));
    dialog.SetDefaultExtension(QStringLiteral("trk"));
    dialog.SetFolder(QFile::decodeName(QByteArray::fromStdString(settings.tracksDir)));
    if (!dialog.Execute(&frame.Window()))
        return;
    const std::string file = QFile::encodeName(dialog.FileName()).toStdString();
    std::string error;
    if (!LoadTrackFile(frame, file, &error)) {
        // A file the user chose and that is refused is said; the one read at start is not.
        if (!error.empty())
            logmodel::ErrorBox(error);
        return;
    }
    settings.tracksDir = std::filesystem::path(file).parent_path().string();
    std::string folder = settings.tracksDir;
    logmodel::RegString(logmodel::ProgramName, "Dir", "Track", folder, true);
    settings.trackDef = file;
    std::string stored = file;
    logmodel::RegString(logmodel::ProgramName, "MRUList", "TrackDef", stored, true);
    ShowNewTrack(frame);
}

void CreateTrackCommand(Vorn99Frame& frame)
{
    if (!ActiveGraph(frame.WorkArea()))
        return;
    const auto& create = InstalledTrackCommands().create;
    if (!create || !create(frame))
        return;
    SetEnabled(frame, "TrackShow", true);
    ShowNewTrack(frame);
}

void ShowTrackCommand(Vorn99Frame& frame, bool shown)
{
    if (const auto& show = InstalledTrackCommands().show)
        show(frame, shown);
    SetEnabled(frame, "TrackPrint1", shown);
}

void LoadLastTrack(Vorn99Frame& frame)
{
    const std::string file = frame.Settings().trackDef;
    if (file.empty())
        SetEnabled(frame, "TrackShow", false);
    else
        LoadTrackFile(frame, file);
}

} // namespace qyr::logshell
