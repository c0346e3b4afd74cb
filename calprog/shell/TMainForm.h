#pragma once

#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/CommandQueueWait.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/StatusPanels.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/ViewColours.h"
#include "calprog/shell/ViewMenu.h"

#include "calprog/model/MessageCaption.h"
#include "calprog/model/Views.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/UserInputHold.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qyr::model {
template <class AddressT> class Ini;
template <class AddressT> class IniMap;
} // namespace qyr::model

class QAction;
class QMdiArea;
class QMenu;
class QToolBar;

namespace qyr::editors {
class GlobalClipboardHolder;
class SelectionEditorHolder;
} // namespace qyr::editors

namespace qyr::shell {

class AutoHelp;
class General;
class KzDialogs;
class MenuItemPool;
class TStartForm;
class TemplateHolder;
class UserMenuBuilder;
class ViewWindows;
class TStatusBar;
class TMainFormLink;
class SetupMenuCommands;
class TMainFormEditors;
class TemplateMenuCommands;
class ConfigureMenuCommands;
class EcuMenuCommands;
class EditMenuCommands;
class FileMenuCommands;
class HelpMenuCommands;
class LoggingMenuCommands;
class WindowMenuCommands;

// Messages the main window takes from the window-message queue.
constexpr uint32_t WM_QUIT = 18;
constexpr uint32_t WM_ENDSESSION = 22;
using qyr::model::WM_CLOSECALIBRATION;

// The calibration program's main window: a multiple-document frame with the menus and tool
// bars of MainMenuLayout, the owner of the program's shared services, and the window every
// other part of the program reaches through MainForm(). The commands of a menu area live in a
// command object of their own (File(), Edit(), Ecu(), Templates(), Setup(), Configure(), Logging(),
// Windows(), Help()), which sees the window as its CommandFrame and shares the program state
// (State()) the window owns.
class TMainForm : public QMainWindow, public qyr::model::MainWindowLink, public CommandFrame
{
    Q_OBJECT

public:
    enum class CloseAction
    {
        None, // the window stays open
        Free, // the window goes and the program ends
    };

    // ticks drives the multi-timer; a QTimer without one.
    explicit TMainForm(QWidget* owner = nullptr, std::unique_ptr<TickSource> ticks = nullptr);
    ~TMainForm() override;

    // A menu item or tool button by its object name; null when there is none.
    QAction* Item(const std::string& name) const;
    // A menu or sub-menu by its object name; null when there is none.
    QMenu* Menu(const std::string& name) const;
    QMdiArea* MdiArea() const { return mdiArea_; }
    QToolBar* ToolBar() const { return toolBar_; }
    // The window's handle in the window-message queue.
    qyr::os::WindowHandle Handle() const { return messages_.Handle(); }

    // The command objects of the menu areas.
    FileMenuCommands& File() { return *file_; }
    EditMenuCommands& Edit() { return *edit_; }
    EcuMenuCommands& Ecu() { return *ecu_; }
    TemplateMenuCommands& Templates() { return *templates_; }
    SetupMenuCommands& Setup() { return *setup_; }
    ConfigureMenuCommands& Configure() { return *configure_; }
    WindowMenuCommands& Windows() { return *windows_; }
    HelpMenuCommands& Help() { return *help_; }
    LoggingMenuCommands& Logging() { return *logging_; }

    // CommandFrame.
    QWidget* Window() override { return this; }
    void SetCaption(const std::string& caption) override;
    void RedrawStatusPanels() override;
    QMdiArea* WorkArea() const override { return mdiArea_; }
    void EnableItems(std::initializer_list<const char*> names, bool enabled) override;
    bool ItemChecked(const char* name) const override;
    void CloseFrame() override { close(); }
    // The menu item or tool button whose click runs the handler now running; null otherwise.
    const QAction* TriggeredItem() const override;

    // The close paths of the window-message queue, the session end and SIGTERM.
    void CloseRequest();
    void CloseCalibrationRequest();
    // Enables the menus that need an open calibration (or a connection); disables nothing.
    void EnableFileMenus() override;
    // Enables every item below the item, depth first, then the item itself.
    void EnableMenuTree(QAction* item);
    // Runs the first pending step of the set-up chain; true when one ran.
    bool RunSetupChain();
    // Marks the set-up wizard pending again and runs the chain.
    void RequestSetupWizard() override;
    void RefreshOutputNames() override;
    void CheckInternalLogCodes() override;
    // Installs a definition file under the type and version it declares; false, after the box
    // that says why, when the file cannot be read or is no usable definition.
    bool InstallDefinitionFile(const std::string& path);
    // The injector (kind 0) or coil (kind 3) option window, brought up or made; null for
    // another kind.
    QWidget* ShowInjectorOrCoilOptions(int kind);
    // A 250 ms pulse on the option "Log Reset", or one command to the live parameter of that
    // name.
    void StartLogResetPulse() override;
    bool OfferToSaveLog() override;
    void EndLogOfCalibration() override;
    void LogResetTimerTimer();
    // Rebuilds File > Reopen from the recent-file list in the settings; entries whose file is
    // gone (or that hold no text) are deleted from the list.
    void BuildReopenMenu() override;
    // Puts path at the top of the recent-file list (ten at most) and rebuilds the menu.
    void AddToReopenList(const std::string& path) override;
    // The click of a File > Reopen entry: opens the file its data names.
    void ReopenItemClick(QAction* item);
    // Stores the open windows as the default template of the current ECU; says so when the
    // file cannot be written.
    void SaveDefaultTemplate() override;
    // Runs the default template of the current ECU, in the mode the background load allows.
    void LoadDefaultTemplate() override;
    // The default template's file; empty without a usable ECU identity.
    std::string DefaultTemplateFile() const;
    // Rebuilds the template buttons and the Templates menu's template entries.
    void LoadTemplateButtons() override;
    // Removes the template buttons and entries; the fixed buttons stay.
    void ClearTemplateButtons();
    // The click of every template button and entry: runs template number Tag.
    void Template1ButtonClick(QAction* sender);
    // The deferred removal of a template button whose file is gone.
    void DeleteTimerTimer();
    TemplateHolder& TemplateButtons();
    // The windows window templates close, open and save; the program's own unless replaced.
    TemplateWindows& TemplateRunWindows() override;
    void SetTemplateWindows(std::unique_ptr<TemplateWindows> windows);

    // Serial port n, or the USB link for 0; stored in the settings.
    void SetConnectionPort(int port) override;
    bool UsesUsb() const { return state_.UseUsb; }
    // Checks the rate's item (none for a rate no item carries) and stores the rate.
    void SetBaudRate(int rate) override;
    // Online the rate the link library runs at, else 9600.
    int GetBaudRate() override;
    // The default ECU password: the six bytes of the owner-only password file, six 0x14 when
    // there is none or it is not safe to trust. Never from the settings store.
    void GetDefaultPassword(char* password) const;
    // The connection always loads the calibration in the background.
    bool BackgroundLoadEnabled() const { return true; }
    // Whether connecting checks every calibration file; the Defaults setting, false without one.
    bool CheckAllFilesEnabled() const;
    // Stores the 13-character identity of the ECU last worked with.
    void RememberLastEcu(const std::string& identity) override;
    // A verify read-back has ended: its differences are shown by a window that takes the
    // read-back image; VerifyImage is null afterwards.
    void ShowVerifyDifferences();
    // Writes each region's checksum (the 8-bit sum of its bytes but the last) into its checksum
    // byte of the image, state Changed; a region whose sum cannot be made is reported and passed.
    // (Also wanted by the file commands; one definition of it is kept.)
    void UpdateChecksums() override;
    // Reads (write false) or writes the view colours; the editors' cell colours follow.
    void ReadWriteColours(bool write) override;
    // Copies window templates and dashboard settings of the older per-installation layout
    // to the current file names beside the program.
    void ConvertTemplateSettings();
    void ConvertDashSettings();
    // The start question's answers.
    void WorkOffline() override;
    // The start timer's first tick: the start question.
    void StartTimerTimer();

    // MainWindowLink: while a link window is open, writing one of the output options makes the
    // ECU store its outputs.
    void OutputOptionWritten(const std::string& optionName) override;

    // Look-ups by name in the current definition: the first match in definition order, -1 when
    // there is no definition or no match. FindOption falls back from "MSPB" to its older names.
    static int FindOption(const std::string& name, bool ignoreCase);
    static int FindParameter(const std::string& name, bool ignoreCase);
    static int FindTable(const std::string& name, bool ignoreCase);
    static int FindMap(const std::string& name, bool ignoreCase);
    static int LogIndex(const std::string& name, bool ignoreCase);
    // Look-ups of a live parameter by the code of its read command (flag byte high, low address
    // byte low) in the definition given: the first match; "-undef-" or -1 when none.
    static std::string ParameterNameByCode(const qyr::model::Ini<qyr::model::Stdcom>* definition,
                                           uint16_t code);
    static int ParameterIndexByCode(const qyr::model::Ini<qyr::model::Stdcom>* definition,
                                    uint16_t code);
    // The notes of a calibration file, read without touching the current or compare
    // calibration and without boxes; empty when the file cannot be read.
    static std::string CalibrationFileNotes(const std::string& path);

    // Changed state and status bar.
    // Every editor calls this once a whole edit is done: waits for the ECU while the link is up,
    // closes the open undo step, marks the calibration changed and starts the "Cal changed"
    // blink. True when a current image exists. A caller running in a window's key or mouse
    // handler checks afterwards that its window still exists: the wait runs the message loop.
    bool CalibrationChanged() override;
    bool IsCalibrationChanged() const { return state_.Changed; }
    // After a save and when a calibration opens or closes.
    void ClearCalibrationChanged() override;
    void MarkCalibrationChanged() override;
    // The changed blink, transfer bar, off-line blink, key mode, auto-mapping, PC logging and
    // password indications back to nothing.
    void ResetStatusIndicators() override;
    // The link window's link-status news: true starts the "ECU OFF LINE" blink.
    void SetEcuOffline(bool offline);
    // The PC logger started or stopped: F6 moves between Start and Stop and save.
    void SetPcLogging(bool logging);
    // The running PC log ended by itself and waits for Stop and save: the bar no longer says
    // it logs.
    void SetPcLogEnded();
    // A log-map window started (true) or stopped auto-mapping.
    void SetAutoMapping(bool mapping);
    // 0 unknown, 1 the ECU has no password, 2 a password is set.
    void SetPasswordState(uint8_t state) override;
    // The download or verify read-back has come this far (0..1); 0 ends the bar.
    void ShowTransferProgress(double fraction) override;
    // Redraws one panel from the window's state (0 to 7).
    void StatusBarDrawPanel(int panel);
    // Runs the message loop until the ECU has answered every queued command. True when the
    // queue drained (at once offline); false when it stopped going down for a while or the link
    // closed. The queued commands stay queued either way. Callers check afterwards that their
    // window and the calibration still exist.
    bool WaitForCommandQueue() override;
    // While a command waits (for the link, or pumping to show its progress): user input held,
    // the menus and tool bars disabled and their commands ignored, so that no click re-enters
    // the command half-done. Timers and link messages go on. Nests.
    class CommandWait
    {
    public:
        explicit CommandWait(TMainForm& form);
        ~CommandWait();
        CommandWait(const CommandWait&) = delete;
        CommandWait& operator=(const CommandWait&) = delete;

    private:
        QPointer<TMainForm> form_;
        qyr::ui::UserInputHold hold_;
    };
    // Whether a command is waiting: the menu commands are ignored meanwhile.
    bool CommandsHeld() const { return commandWaits_ > 0; }
    std::shared_ptr<void> HoldCommands() override;
    TStatusBar* StatusPanels() const { return statusBar_; }
    // The wait's clock and the pause between its looks at the queue; tests step their own.
    CommandQueueWatch::Clock QueueWaitClock;
    std::function<void()> QueueWaitIdle;

    // What the command objects share: the open calibration's file, identity and flags, the link
    // settings, the status indications, the current and compare calibrations and the services.
    ProgramState& State() { return state_; }
    const ProgramState& State() const { return state_; }
    // The start question once asked; kept until the window goes.
    TStartForm* StartForm = nullptr;
    // Asked at the start tick, before the start question: true when a quit came during the
    // start, which ends it without the question. Unset, the question is always asked.
    std::function<bool()> QuitAskedAtStart;

    // Published handlers of the frame itself: the status bar's and the log program's button.
    // Status bar
    void CalChangeTimerTimer();
    void OffLineStatusTimer();
    void StatusBarDblClick();
    // Tool buttons
    void QyrLogButtonClick();

    // The View menu, rebuilt from the current definition whenever a calibration becomes
    // current: the user menus first, then one entry per option region or option list, table,
    // map, log map and dashboard, and the fixed entries. Its entries are taken from the pool
    // and made disabled; EnableFileMenus enables them.
    void BuildViewMenu() override;
    // The last steps of BuildViewMenu: the menus that need a calibration and the title.
    void ViewMenuBuilt();
    // The caption of the open calibration: version, file and calibration name as they are now.
    void ShowCalibrationCaption();
    // Whether the map's (table's) axes take no start or step from an option that is missing.
    // MapAxesDefined says so in a box when they do; TableAxesDefined leaves that to its callers.
    bool MapAxesDefined(int index);
    bool TableAxesDefined(int index);
    // Hides the top-level user menus of the ECU type and gives back every pooled item, which
    // empties the View menu; run when the calibration closes and before the user menus are
    // rebuilt.
    void HideUserMenus() override;
    // The pool of menu items of the menus built per calibration: an item, null when all 1024
    // are handed out; and all of them back.
    QAction* NextPooledMenuItem();
    void ReleasePooledMenuItems();
    MenuItemPool& MenuPool() { return *menuPool_; }
    // The windows the View menu opens, and the builder of the user menus; the program's own
    // unless replaced.
    void SetViewWindows(std::unique_ptr<ViewWindows> windows);
    ViewWindows& Views() override { return *viewWindows_; }
    UserMenuBuilder& UserMenus() override { return *userMenus_; }
    void SetUserMenuBuilder(std::unique_ptr<UserMenuBuilder> builder);

    // The View menu's entry handlers; each is given the item clicked, whose Tag names the
    // region, table, map or log map, and whose caption names a wizard or dashboard.
    void ViewOptionsClick(QAction* item);
    void ViewScalarListClick(QAction* item);
    void ViewRegionOptionsClick(QAction* item);
    void ViewParametersClick(QAction* item);
    void ViewTableClick(QAction* item);
    void ViewTableGraphClick(QAction* item);
    // The table's graph window brought to the front, or opened (the table view's S key).
    void ShowTableGraph(int table);
    void ViewMapTableClick(QAction* item);
    void ViewMapGraphClick(QAction* item);
    void ViewYSliceClick(QAction* item);
    void ViewXSliceClick(QAction* item);
    void ViewLogClick(QAction* item);
    void ViewTargetClick(QAction* item);
    void ViewKeyEventsClick(QAction* item);
    void ViewNotesClick(QAction* item);
    void ViewInternalLoggingClick(QAction* item);
    void ViewTelemetryClick(QAction* item);
    void ViewWizardClick(QAction* item);
    void ViewDashClick(QAction* item);
    // Options > Injector and Coil: the option window of the item's Tag.
    void OptionsMenuItemClick(QAction* item);

    // Items of a View-menu column: a taller menu goes on in a new column.
    int ViewMenuColumnHeight = 0;
    // Option groups and parameter groups built into the user menus, restarted with every
    // build.
    int OptionGroupsBuilt = 0;
    int ParamGroupsBuilt = 0;
    // The click of the user menus' template, option-group and parameter-group entries.
    void CustomMenuItemClick(QAction* sender);
    // Opens the option-group window of the key (a full path): its slot in CustGenOPWnd(), empty
    // again when the group shows no option; -1 when the key's open window was shown instead.
    int OpenOptionGroupWindow(const std::string& keyPath);

    // The published handlers by name, as the form connects them: each runs one member of the
    // command object of its menu area (or, for the areas not yet moved, of the window).
    using Handler = void (*)(TMainForm&);
    static const std::map<std::string, Handler>& Handlers();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The published handler of that name, reporting what it throws as the application does.
    std::function<void()> Guarded(const char* handlerName);
    void BuildMenus();
    void BuildToolBars();
    void FormCreate();
    void FormClose(CloseAction& action);
    // False when the structured-file library is older than required or unknown.
    bool CheckLibraryVersion();
    // The start-up steps after the version check, in their order.
    // True when it copied the earlier version's settings.
    bool CopyLegacySettings();
    void MovePasswordOutOfStore();
    void OfferOldCalibrationConversion(bool legacyCopied);
    // Whether this start offers the conversion: exactly one of several made at once does.
    bool ClaimOldCalibrationConversion(bool legacyCopied);
    void SelectStartPort();
    void SelectStartBaudRate();
    void RunOneTimeConversions();
    void RestorePlacement();
    void StorePlacement();
    // Context help: made switched off, switched on at start when the settings say so.
    void CreateContextHelp();
    void RestoreContextHelp();
    void FreeContextHelp();
    void Dispatch(const qyr::os::WindowMessage& message);
    // The View menu's items from the plan, taken from the pool in build order.
    void AddViewMenuItems(const ViewMenuPlan& plan, int userMenus);
    void ConnectViewEntry(QAction* item, ViewAction action);
    // The user-menu entries' actions: a parameter group's window, a template located anew
    // when it has moved.
    void OpenParameterGroup(const std::string& keyPath);
    void RunMenuTemplate(QAction* sender);
    // The steps of the set-up chain; each runs the chain on when it is done.
    void RunWizardStep();
    void RunFirmwareStep(const std::string& file);
    void RunCalibrationStep(const std::string& file);
    void BuildStatusBar();
    StatusBarState StatusState() const;

    ProgramState state_;
    QMdiArea* mdiArea_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QToolBar* contextToolBar_ = nullptr;
    int commandWaits_ = 0;
    TStatusBar* statusBar_ = nullptr;
    // The blink counters run on across calibrations.
    int changedBlinkCounter_ = 0;
    bool offlineToggle_ = false;
    // Between SetEcuOffline(true) and SetEcuOffline(false).
    bool ecuOffline_ = false;
    bool pcLogEnded_ = false;
    std::map<std::string, QAction*> items_;
    std::map<std::string, QMenu*> menus_;
    std::unique_ptr<TickSource> ticks_;
    // The program's caption while the main window lives.
    std::optional<qyr::model::MessageCaptionScope> caption_;
    std::unique_ptr<AutoHelp> autoHelp_;
    qyr::ui::WindowOwner messages_;
    qyr::model::ViewRegistration<qyr::model::MainWindowLink> mainFormLink_;
    std::unique_ptr<MenuItemPool> menuPool_;
    std::unique_ptr<ViewWindows> viewWindows_;
    std::unique_ptr<UserMenuBuilder> userMenus_;
    std::unique_ptr<TMainFormLink> link_;
    std::unique_ptr<TMainFormEditors> editors_;
    // Made first and gone last: the other command objects hold them.
    std::unique_ptr<WindowMenuCommands> windows_;
    std::unique_ptr<HelpMenuCommands> help_;
    std::unique_ptr<LoggingMenuCommands> logging_;
    std::unique_ptr<FileMenuCommands> file_;
    std::unique_ptr<EditMenuCommands> edit_;
    std::unique_ptr<EcuMenuCommands> ecu_;
    std::unique_ptr<TemplateMenuCommands> templates_;
    std::unique_ptr<SetupMenuCommands> setup_;
    std::unique_ptr<ConfigureMenuCommands> configure_;
    std::unique_ptr<TemplateWindows> templateWindows_;
    std::unique_ptr<TemplateHolder> templateHolder_;
    // The clipboard grid every Copy and Paste of the program uses.
    std::unique_ptr<qyr::editors::GlobalClipboardHolder> clipboard_;
    // The selection editor and the editors' questions (set value, injections, injector
    // changes) answered by their dialogs, from the end of the window's creation to its end.
    std::unique_ptr<qyr::editors::SelectionEditorHolder> selectionEditor_;
    // The program's file dialogs and folders, entered in the services from the end of the
    // window's start-up to its end.
    std::unique_ptr<KzDialogs> dialogs_;
    std::unique_ptr<General> general_;
};

// The main window while it exists; null otherwise.
TMainForm* MainForm();

} // namespace qyr::shell
