/*
 * Builds the calibration program's main window, runs its start-up and shuts it down. The layout
 * tables become menu items and tool buttons, each wired by handler name through Guarded to an
 * entry of Handlers(), which runs a member of a command object or of the window. The constructor
 * makes the command objects before the menus, publishes the window, then lets FormCreate prepare
 * state and settings; the start question waits for a timer tick. Closing runs from closeEvent
 * through FormClose, where a refused calibration close keeps everything alive. Commands are
 * ignored while a CommandWait exists.
 */
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/Autohelp.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/EcuMenuCommands.h"
#include "calprog/shell/EditMenuCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/HelpMenuCommands.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/LoggingMenuCommands.h"
#include "calprog/shell/MainMenuLayout.h"
#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/SetupMenuCommands.h"
#include "calprog/shell/ShellPictures.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/StatusBar.h"
#include "calprog/shell/TMainFormEditors.h"
#include "calprog/shell/TMainFormLink.h"
#include "calprog/shell/TemplateButtons.h"
#include "calprog/shell/TemplateMenuCommands.h"
#include "calprog/shell/UserMenuBuilder.h"
#include "calprog/shell/UserMenus.h"
#include "calprog/shell/ViewWindows.h"
#include "calprog/shell/WindowMenuCommands.h"

#include "calprog/editors/EditorDialogs.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/VersInfo.h"
#include "common/core/RegFunc.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Help.h"
#include "platform/ui/ModalClose.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowSlot.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qyr::shell {

// Hands out the slot itself, by reference, so that FormCreate can fill it and other code can read
// the timer from it. The static is made at the first call, so it does not depend on the order in
// which globals of other files are built.
ui::WindowSlot<MultiTimer>& GlobalMultiTimer()
{
    static ui::WindowSlot<MultiTimer> timer;
    return timer;
}

namespace {

// The writable side of MainForm(): only code in this file can reach the slot, and the constructor
// is what fills it.
ui::WindowSlot<TMainForm>& TheMainForm()
{
    static ui::WindowSlot<TMainForm> form;
    return form;
}

// A tool-bar spacer that is a button of its own, so it can be named, shown and hidden like the
// buttons around it; it draws a separator line and takes no clicks.
class SpacerButton : public QToolButton
{
public:
    // The spacer is 8 pixels wide whatever the bar's icon size; paintEvent draws its line at half
    // of that, x = 4.
    explicit SpacerButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedWidth(8);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Does not call the base class, so no button frame or background state is painted. The line
    // leaves three pixels free at both ends: at a height of 30 it runs from y = 3 to y = 26, with
    // rows 0 to 2 and 27 to 29 empty.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(width() / 2, 3, width() / 2, height() - 4);
    }
};

// The version record value that names the oldest structured-file library this program works with.
constexpr char RequiredLibraryKey[] = "Velmora Version Required";

} // namespace

// Gives the window from the moment the constructor fills the slot, which is before FormCreate
// runs. Code called from FormCreate therefore gets a window whose General and KzDialogs services
// are not entered yet.
TMainForm* MainForm()
{
    return TheMainForm();
}

namespace {

// A handler that runs member Member of the command object Area gives.
template <auto Area, auto Member> void RunCommand(TMainForm& form)
{
    ((form.*Area)().*Member)();
}

// A handler of a menu area still in the main window.
template <auto Member> void RunOwnCommand(TMainForm& form)
{
    (form.*Member)();
}

} // namespace

// clang-format off
#define QYR_FILE_HANDLER(name) {#name, &RunCommand<&TMainForm::File, &FileMenuCommands::name>}
// The # operator makes the key from the member's own name, so text and function cannot drift
// apart: QYR_ECU_HANDLER(PauseClick) gives the key "PauseClick" with a function that calls
// form.Ecu().PauseClick().
#define QYR_ECU_HANDLER(name) {#name, &RunCommand<&TMainForm::Ecu, &EcuMenuCommands::name>}
#define QYR_TEMPLATE_HANDLER(name) {#name, &RunCommand<&TMainForm::Templates, &TemplateMenuCommands::name>}
#define QYR_SETUP_HANDLER(name) {#name, &RunCommand<&TMainForm::Setup, &SetupMenuCommands::name>}
#define QYR_CONFIGURE_HANDLER(name) {#name, &RunCommand<&TMainForm::Configure, &ConfigureMenuCommands::name>}
#define QYR_EDIT_HANDLER(name) {#name, &RunCommand<&TMainForm::Edit, &EditMenuCommands::name>}
#define QYR_HELP_HANDLER(name) {#name, &RunCommand<&TMainForm::Help, &HelpMenuCommands::name>}
#define QYR_LOGGING_HANDLER(name) {#name, &RunCommand<&TMainForm::Logging, &LoggingMenuCommands::name>}
#define QYR_WINDOW_HANDLER(name) {#name, &RunCommand<&TMainForm::Windows, &WindowMenuCommands::name>}
// For members of the window itself, which need no accessor to a command object on the way.
#define QYR_MAINFORM_HANDLER(name) {#name, &RunOwnCommand<&TMainForm::name>}
// The table is built at the first call and shared afterwards. The names of all areas share one key
// space, so two areas cannot both publish a handler of the same name: the map would keep just one
// of them. A handler named in the menu or tool-bar layout needs a row here, or Guarded throws
// while the window is being built.
const std::map<std::string, TMainForm::Handler>& TMainForm::Handlers()
{
    static const std::map<std::string, Handler> handlers = {
        QYR_FILE_HANDLER(NewClick),
        QYR_FILE_HANDLER(OpenClick),
        QYR_FILE_HANDLER(SaveClick),
        QYR_FILE_HANDLER(SaveAsClick),
        QYR_FILE_HANDLER(CloseFileClick),
        QYR_FILE_HANDLER(CalNameClick),
        QYR_FILE_HANDLER(CompareClick),
        QYR_FILE_HANDLER(ConvertClick),
        QYR_FILE_HANDLER(Import1Click),
        QYR_FILE_HANDLER(ExportClick),
        QYR_FILE_HANDLER(Batchimport1Click),
        QYR_FILE_HANDLER(PrintClick),
        QYR_FILE_HANDLER(ExitClick),
        QYR_ECU_HANDLER(AutoConnectClick),
        QYR_ECU_HANDLER(Upload1Click),
        QYR_ECU_HANDLER(DownloadLogDataClick),
        QYR_ECU_HANDLER(Wakeup1Click),
        QYR_ECU_HANDLER(PauseClick),
        QYR_ECU_HANDLER(VerifyClick),
        QYR_ECU_HANDLER(ChecksumClick),
        QYR_ECU_HANDLER(SetPasswordClick),
        QYR_ECU_HANDLER(ClearPasswordClick),
        QYR_ECU_HANDLER(SetupPotboxClick),
        QYR_ECU_HANDLER(BkLoadClick),
        QYR_ECU_HANDLER(CheckAllFilesClick),
        QYR_ECU_HANDLER(ConnectionPort1Click),
        QYR_ECU_HANDLER(AutoBaudMenuClick),
        QYR_ECU_HANDLER(N9600Click),
        QYR_ECU_HANDLER(InSystemProgrammingClick),
        QYR_ECU_HANDLER(InstallClick),
        QYR_EDIT_HANDLER(EditMenuClick),
        QYR_EDIT_HANDLER(UndoMenuClick),
        QYR_EDIT_HANDLER(RedoMenuClick),
        QYR_EDIT_HANDLER(CopyMenuClick),
        QYR_EDIT_HANDLER(PasteMenuClick),
        QYR_MAINFORM_HANDLER(CalChangeTimerTimer),
        QYR_MAINFORM_HANDLER(OffLineStatusTimer),
        QYR_MAINFORM_HANDLER(StatusBarDblClick),
        QYR_TEMPLATE_HANDLER(SaveTemplateClick),
        QYR_TEMPLATE_HANDLER(RunTemplateClick),
        QYR_TEMPLATE_HANDLER(ImportTemplatesClick),
        QYR_TEMPLATE_HANDLER(ConfigTemplateClick),
        QYR_TEMPLATE_HANDLER(CfgDashClick),
        QYR_TEMPLATE_HANDLER(RunDash1Click),
        QYR_LOGGING_HANDLER(StartLogClick),
        QYR_LOGGING_HANDLER(CancelLogClick),
        QYR_LOGGING_HANDLER(SaveLogClick),
        QYR_LOGGING_HANDLER(InsertMarker1Click),
        QYR_SETUP_HANDLER(RunWizClick),
        QYR_SETUP_HANDLER(SetThrottleClick),
        QYR_SETUP_HANDLER(SetIgnClick),
        QYR_SETUP_HANDLER(ConfigureOutputsClick),
        QYR_CONFIGURE_HANDLER(ConfigUnitsMenuClick),
        QYR_CONFIGURE_HANDLER(EditUserMenuClick),
        QYR_CONFIGURE_HANDLER(ImportMenuClick),
        QYR_CONFIGURE_HANDLER(ExportMenuClick),
        QYR_CONFIGURE_HANDLER(DisableMenuClick),
        QYR_CONFIGURE_HANDLER(LoggingOptions1Click),
        QYR_CONFIGURE_HANDLER(Color1Click),
        QYR_CONFIGURE_HANDLER(FoldersMenuClick),
        QYR_CONFIGURE_HANDLER(KeymodeShortcutsClick),
        QYR_WINDOW_HANDLER(TileItemClick),
        QYR_WINDOW_HANDLER(CascadeItemClick),
        QYR_WINDOW_HANDLER(ArrangeAllItemClick),
        QYR_WINDOW_HANDLER(MinimiseItemClick),
        QYR_WINDOW_HANDLER(CloseItemClick),
        QYR_WINDOW_HANDLER(CloseAll1Click),
        QYR_HELP_HANDLER(ContentsClick),
        QYR_HELP_HANDLER(ContextSensitiveHelpClick),
        QYR_HELP_HANDLER(ContextWindow1Click),
        QYR_HELP_HANDLER(AboutClick),
        QYR_ECU_HANDLER(ConnectToolButtonClick),
        QYR_ECU_HANDLER(UploadToolButtonClick),
        QYR_FILE_HANDLER(NewToolButtonClick),
        QYR_FILE_HANDLER(OpenToolButtonClick),
        QYR_FILE_HANDLER(SaveToolButtonClick),
        QYR_HELP_HANDLER(ContextButtonClick),
        QYR_MAINFORM_HANDLER(QyrLogButtonClick),
    };
    return handlers;
}
// clang-format on
#undef QYR_FILE_HANDLER
#undef QYR_ECU_HANDLER
#undef QYR_TEMPLATE_HANDLER
#undef QYR_SETUP_HANDLER
#undef QYR_CONFIGURE_HANDLER
#undef QYR_EDIT_HANDLER
#undef QYR_HELP_HANDLER
#undef QYR_LOGGING_HANDLER
#undef QYR_WINDOW_HANDLER
#undef QYR_MAINFORM_HANDLER

TMainForm::TMainForm(QWidget* owner, std::unique_ptr<TickSource> ticks)
    : QMainWindow(owner),
      state_(model::CurrentCalibration(), model::CompareCalibration(), services::Hosts()),
      ticks_(std::move(ticks)), messages_([this](const qyr::os::WindowMessage& message) {
          // Queue messages reach Dispatch under the same guard as menu commands, so an exception
          // from a close request is handled in the same way as one from a click.
          RunGuarded([&] { Dispatch(message); });
      })
{
    setObjectName("MainForm");
    menuPool_ = std::make_unique<MenuItemPool>(this);
    viewWindows_ = MakeShellViewWindows(state_);
    userMenus_ = MakeUserMenus(*this);
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MdiArea");
    setCentralWidget(mdiArea_);
    // The order of these objects matters: FileMenuCommands takes a reference to the window
    // commands, and EcuMenuCommands takes references to the file and logging commands. Moving a
    // user ahead of what it takes would dereference an empty pointer.
    windows_ = std::make_unique<WindowMenuCommands>(*this, state_);
    help_ = std::make_unique<HelpMenuCommands>(*this, state_);
    logging_ = std::make_unique<LoggingMenuCommands>(this, state_);
    file_ = std::make_unique<FileMenuCommands>(*this, state_, *windows_);
    edit_ = std::make_unique<EditMenuCommands>(*this, state_);
    ecu_ = std::make_unique<EcuMenuCommands>(*this, state_, *file_, *logging_);
    templates_ = std::make_unique<TemplateMenuCommands>(*this, state_);
    setup_ = std::make_unique<SetupMenuCommands>(*this, state_);
    configure_ = std::make_unique<ConfigureMenuCommands>(*this, state_);
    // Needs only the handler names, but a click fetches its command object through the accessors,
    // which dereference without a check. That is why the objects are made first.
    BuildMenus();
    BuildToolBars();
    BuildStatusBar();
    resize(1024, 700);
    // Keys and clicks given past what a wait for the link keeps are refused: said where the
    // user looks for the program's word.
    QPointer<TStatusBar> bar = statusBar_;
    // The notice holds the status bar through a QPointer, which turns null when the bar is
    // deleted, so a late call beeps and shows nothing. The pointer is copied from statusBar_, so
    // this has to come after BuildStatusBar.
    ui::UserInputHold::SetRefusedNotice([bar](int refused) {
        QApplication::beep();
        if (bar)
            bar->showMessage(QStringLiteral("%1 keys and clicks given while QyrPro waited for the "
                                            "ECU were not taken: give them again.")
                                 .arg(refused),
                             15000);
    });

    TheMainForm() = this;
    mainFormLink_ =
        qyr::model::ViewRegistration<qyr::model::MainWindowLink>(qyr::model::MainFormLink(), this);
    // Must exist before FormCreate, which calls CreateDataServer on it.
    link_ = std::make_unique<TMainFormLink>(*this);
    editors_ = std::make_unique<TMainFormEditors>(*this);
    FormCreate();
    // Comes after FormCreate because the program directory it is given is worked out there.
    // KzDialogs follows since it takes the General object just made.
    general_ = std::make_unique<General>(state_.ProgramDirectory);
    state_.Hosts->general = general_.get();
    dialogs_ = std::make_unique<KzDialogs>(state_.Current, general_.get());
    state_.Hosts->dialogs = dialogs_.get();
    selectionEditor_ = std::make_unique<qyr::editors::SelectionEditorHolder>(this);
}

// Takes things down in the reverse of their dependence: child windows first, then the selection
// editor, then the dialogs, which hold the General pointer, and General last. The notice is
// withdrawn at the start so that input refused during the teardown is not reported through this
// window.
TMainForm::~TMainForm()
{
    ui::UserInputHold::SetRefusedNotice(nullptr);
    // The work area's windows hold the hosts and readers this window gave them: they go
    // before those.
    if (mdiArea_)
        qDeleteAll(mdiArea_->subWindowList());
    selectionEditor_.reset();
    qyr::services::ProgramHosts& services = *state_.Hosts;
    // Cleared only if the entry is still this window's own object; an entry that was replaced in
    // the meantime belongs to someone else and stays. The same test guards the General entry
    // below.
    if (services.dialogs == dialogs_.get())
        services.dialogs = nullptr;
    dialogs_.reset();
    FreeContextHelp();
    if (services.general == general_.get())
        services.general = nullptr;
    general_.reset();
}

// Uses find rather than the map's index operator, so asking for an unknown name gives null without
// adding an empty entry. Menu() does the same for its map.
QAction* TMainForm::Item(const std::string& name) const
{
    auto item = items_.find(name);
    return item != items_.end() ? item->second : nullptr;
}

QMenu* TMainForm::Menu(const std::string& name) const
{
    auto menu = menus_.find(name);
    return menu != menus_.end() ? menu->second : nullptr;
}

// Looks the handler up once, when the connection is made; an unknown name throws std::out_of_range
// here, at start-up, and not at the first click. The returned function keeps a plain pointer to
// the window, so it must be connected with the window as context, as BuildMenus and BuildToolBars
// do: Qt then drops the connection when the window goes.
std::function<void()> TMainForm::Guarded(const char* handlerName)
{
    Handler handler = Handlers().at(handlerName);
    return [this, handler] {
        // Disabling the bars does not disable the actions in them, so an action triggered by code
        // would still arrive here. The check ignores it, and nothing is queued for later.
        if (CommandsHeld())
            return;
        RunGuarded([&] { handler(*this); });
    };
}

// Keys typed while an edit waits for the link are the user's next edits: kept for after.
TMainForm::CommandWait::CommandWait(TMainForm& form)
    : form_(&form), hold_(&form, ui::UserInputHold::Keys::KeptForAfter)
{
    // Only the step from 0 to 1 disables the bars. With two nested waits the count goes 0, 1, 2,
    // and the second constructor leaves here having only started its own input hold.
    if (form.commandWaits_++ > 0)
        return;
    for (QWidget* part :
         {static_cast<QWidget*>(form.menuBar()), static_cast<QWidget*>(form.toolBar_),
          static_cast<QWidget*>(form.contextToolBar_)}) {
        if (part)
            part->setEnabled(false);
    }
}

// Undoes the constructor for the outermost wait only: with two nested waits the inner one takes
// the count from 2 to 1 and returns, the outer one from 1 to 0 and enables the bars. form_ is a
// QPointer, so a wait that outlives the window does nothing. The input hold is a member and ends
// after this body, when the bars are already usable again.
TMainForm::CommandWait::~CommandWait()
{
    if (!form_ || --form_->commandWaits_ > 0)
        return;
    for (QWidget* part :
         {static_cast<QWidget*>(form_->menuBar()), static_cast<QWidget*>(form_->toolBar_),
          static_cast<QWidget*>(form_->contextToolBar_)}) {
        if (part)
            part->setEnabled(true);
    }
}

// The shared pointer remembers how to destroy a CommandWait although its type is void, so callers
// hold the commands without knowing the class. The hold ends when the last copy is released.
std::shared_ptr<void> TMainForm::HoldCommands()
{
    return std::make_shared<CommandWait>(*this);
}

// Serves Qt's events first and then the program's own posted messages, which are drained by a
// separate call. Handlers run from inside this function, so a caller must not rely on windows or
// state it looked at before the call.
void CommandFrame::PumpWhileWaiting()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ui::DrainPostedMessages();
}

// Works through the layout in one pass, so a menu has to stand before its entries. The text
// columns are tested through their first character: an unused one must be an empty string, not
// null. Separators and plain items need a parent, as they are added to it without a test; only a
// menu may have none, and it then goes on the menu bar.
void TMainForm::BuildMenus()
{
    std::map<std::string, QActionGroup*> groups;
    for (const MenuItemEntry& entry : MainMenuItems()) {
        QAction* action = nullptr;
        QMenu* parent = *entry.parent ? Menu(entry.parent) : nullptr;
        if (*entry.parent && !parent)
            throw std::logic_error(std::string("menu item before its menu: ") + entry.name);
        if (entry.kind == ItemKind::Menu) {
            auto* menu = new QMenu(ui::ToQString(entry.caption), this);
            menu->setObjectName(entry.name);
            action = parent ? parent->addMenu(menu) : menuBar()->addMenu(menu);
            menus_[entry.name] = menu;
            // A menu's click runs as it opens.
            if (*entry.handler)
                connect(menu, &QMenu::aboutToShow, this, Guarded(entry.handler));
        } else if (entry.kind == ItemKind::Separator) {
            action = parent->addSeparator();
        } else {
            action = new QAction(ui::ToQString(entry.caption), this);
            parent->addAction(action);
        }
        // The settings from here on apply to all three kinds. For a menu, the action is the one
        // that opens it, so hiding or disabling Item(name) hides or disables the whole menu.
        action->setObjectName(entry.name);
        if (*entry.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
        if (*entry.hint)
            action->setStatusTip(ui::ToQString(entry.hint));
        action->setData(entry.tag);
        action->setProperty("Tag", entry.tag);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        action->setVisible(entry.visible);
        if (*entry.radioGroup) {
            // A reference into the map: the first item of a group finds a new entry holding null
            // and fills it in place, and later items of the same name find the group already made.
            QActionGroup*& group = groups[entry.radioGroup];
            if (!group) {
                group = new QActionGroup(this);
                group->setObjectName(entry.radioGroup);
                // A rate that no item carries leaves every item unchecked.
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            }
            group->addAction(action);
        }
        // A menu's handler was connected to aboutToShow above; connecting its action here too
        // would give the menu a second way to run it.
        if (entry.kind == ItemKind::Item && *entry.handler)
            connect(action, &QAction::triggered, this, Guarded(entry.handler));
        // Menus and separators are entered as well, and BuildToolBars adds its buttons to the same
        // map. Names must therefore differ across both layouts, or the later entry hides the
        // earlier one.
        items_[entry.name] = action;
    }
}

void TMainForm::BuildToolBars()
{
    toolBar_ = addToolBar("ToolBar");
    toolBar_->setObjectName(MainToolBar);
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(24, 24));
    contextToolBar_ = new QToolBar("ContextToolBar", this);
    contextToolBar_->setObjectName(ContextToolBar);
    contextToolBar_->setMovable(false);
    contextToolBar_->setIconSize(QSize(24, 24));
    addToolBar(Qt::RightToolBarArea, contextToolBar_);

    for (const MenuItemEntry& entry : MainToolButtons()) {
        // An entry whose parent is any name but the context bar's goes to the main tool bar.
        QToolBar* bar = std::string(entry.parent) == ContextToolBar ? contextToolBar_ : toolBar_;
        QAction* action = nullptr;
        if (entry.kind == ItemKind::Separator) {
            // The action returned by addWidget stands for the spacer. Showing and hiding has to go
            // through that action, which is why it, and not the button, is stored in items_.
            action = bar->addWidget(new SpacerButton(bar));
        } else {
            action = bar->addAction(ToolButtonPicture(entry.name), ui::ToQString(entry.hint));
            action->setToolTip(ui::ToQString(entry.hint));
            // The handler name is not tested for being empty, unlike in BuildMenus, so a tool
            // button's entry must name one; an empty name would make Guarded throw.
            connect(action, &QAction::triggered, this, Guarded(entry.handler));
        }
        action->setObjectName(entry.name);
        action->setEnabled(entry.enabled);
        action->setVisible(entry.visible);
        // The widget gets the same object name as its action, so a search by name among the child
        // widgets finds the button too.
        if (QWidget* button = bar->widgetForAction(action))
            button->setObjectName(entry.name);
        items_[entry.name] = action;
    }
}

// The part of the start-up that needs the menus, tool bars and link object in place. The order
// carries dependences: the item changes need the built items, the help folder needs the program
// directory, and the settings are read after any copy of older ones.
void TMainForm::FormCreate()
{
    state_.ChangedBlink = state_.OfflineBlink = state_.KeyModeShown = state_.PcLogging =
        state_.PasswordState = 0;
    state_.AutoMappingCount = 0;
    state_.TransferProgress = 0;
    state_.UseUsb = false;

    state_.MakerText = " Qyr ";
    state_.ProgramName = "QyrPro";

    state_.AutoBaud = false;
    for (const ItemChange& change : StartUpItemChanges()) {
        // The item is used without a null test, so each name in StartUpItemChanges must belong to
        // an entry of the menu or tool-bar layout.
        QAction* item = Item(change.name);
        switch (change.what) {
        case ItemChange::What::Visible:
            item->setVisible(change.flag);
            break;
        case ItemChange::What::Checked:
            item->setChecked(change.flag);
            break;
        case ItemChange::What::Caption:
            item->setText(ui::ToQString(change.caption));
            break;
        }
    }

    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    state_.ProgramTitle = "Qyr Pro";
    caption_.emplace("Qyr Pro");
    QCoreApplication::setApplicationName("Qyr Pro");

    // The tick source moves into the timer, and ticks_ is empty from here on. The timer has to
    // exist before the start tick is added at the end of this method.
    GlobalMultiTimer() = new MultiTimer(this, std::move(ticks_));
    CreateContextHelp();
    link_->CreateDataServer();

    setWindowTitle(ui::ToQString(state_.ProgramTitle));

    state_.ProgramDirectory =
        ProgramDirectoryFrom(std::getenv("QYR_PROGRAM_DIR"), qyr::os::ProgramFolder());
    ui::SetHelpFolder(QFile::decodeName(state_.ProgramDirectory.c_str()) + "/help");
    clipboard_ = std::make_unique<qyr::editors::GlobalClipboardHolder>(state_.Hosts->clipboard);

    state_.Online = false;
    state_.OfflineFileActive = false;

    // A failed check skips only this block: no older settings are copied, no conversion is offered
    // and context help is not restored. The start goes on with the password, port, colours and
    // placement. The copy comes first because its result decides how the conversion is offered.
    if (CheckLibraryVersion()) {
        const bool legacyCopied = CopyLegacySettings();
        OfferOldCalibrationConversion(legacyCopied);
        RestoreContextHelp();
    }
    // Also when the check failed: the password never stays in the store in clear.
    MovePasswordOutOfStore();

    {
        // These settings reads share one read of the store (a write among them ends it).
        const std::shared_ptr<qyr::os::Registry> store = qyr::core::RegFunc::SharedStore();
        // Stays empty when there is no shared store, as a session cannot be made without one. It
        // is declared after the store and so ends before it when the block is left.
        std::optional<qyr::os::Registry::ReadSession> reads;
        if (store)
            reads.emplace(*store);
        SelectStartPort();
        SelectStartBaudRate();
        Item("CheckAllFiles")->setChecked(CheckAllFilesEnabled());
        RunOneTimeConversions();
        BuildReopenMenu();
        ReadWriteColours(false);

        // The form's own placement, unless the last one was stored.
        setWindowState(Qt::WindowMaximized);
        // Runs after the window was set to maximized, so a stored placement replaces that state,
        // and without one the window stays maximized.
        RestorePlacement();
    }

    // Adding a tick instead of calling StartTimerTimer directly lets the constructor finish first:
    // General, the dialogs and the selection editor are all made after FormCreate returns.
    GlobalMultiTimer()->Add(10, MultiTimerId::Start, 0,
                            [this](MultiTimer&) { RunGuarded([this] { StartTimerTimer(); }); });
}

// Returns false exactly when a warning was shown. The library version stays empty both when the
// binding throws DLLErr and when it reports no version, and the warning is chosen with that
// unknown version. Other exceptions are not caught here. The binding lives only inside the try
// block, so it is gone before the message box opens.
bool TMainForm::CheckLibraryVersion()
{
    components::TVersionInfo versionInfo;
    LibraryVersion required = ParseRequiredVersion(versionInfo.GetKey(RequiredLibraryKey));
    std::optional<LibraryVersion> library;
    try {
        qyr::model::DLLInterface binding;
        uint16_t major = 0;
        uint16_t minor = 0;
        if (binding.GetVVersion(major, minor))
            library = LibraryVersion{major, minor};
    } catch (const qyr::model::DLLErr&) {
        // The binding has told the user already; the version stays unknown.
    }
    auto warning = LibraryVersionWarning(required, library, state_.ProgramName, state_.MakerText);
    if (warning)
        qyr::os::ShowMessage(*warning, "Warning", qyr::os::MsgIcon::Information,
                             qyr::os::MsgButtons::Ok);
    return !warning;
}

// Leaves the window as it is when there is no store, no record, or a value that is not binary. The
// raw value is read, because that gives its kind and its real length along with the bytes.
void TMainForm::RestorePlacement()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    if (!registry.Registry())
        return;
    auto stored = registry.Registry()->ReadValue(std::string(qyr::model::BaseKey) + "\\" +
                                                     qyr::model::RegLayout::Defaults,
                                                 qyr::model::RegLayout::LastPos);
    if (!stored || stored->kind != qyr::os::RegistryKind::Binary)
        return;
    // A record of another length, or one off every screen, is ignored or moved by the platform.
    ui::SetWindowPlacement(*this, PlacementToRestore(stored->data));
}

// Writes the value that RestorePlacement reads, under the same key and name; the true argument
// selects writing. Changing one of the two places means changing the other, or the placement is no
// longer found.
void TMainForm::StorePlacement()
{
    std::vector<uint8_t> record = ui::GetWindowPlacement(*this);
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteBinary(qyr::model::RegLayout::Defaults, qyr::model::RegLayout::LastPos, true,
                             record.data(), record.size());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Any answer but Proceeds means this event must not close the window, so it is ignored before
    // FormClose can store, ask or free anything.
    if (ui::DeferCloseWhileModal(*this) != ui::CloseWhileModal::Proceeds) {
        event->ignore();
        return;
    }
    // FormClose changes this only when the close is refused; the two outcomes map directly to
    // ignoring or accepting the event.
    CloseAction action = CloseAction::Free;
    FormClose(action);
    if (action == CloseAction::None)
        event->ignore();
    else
        event->accept();
}

void TMainForm::FormClose(CloseAction& action)
{
    // Stored before the question, so the placement is kept even when the close is refused.
    StorePlacement();
    // The user can still refuse at this point, so nothing is freed before it. Everything after
    // this test is final: the timer, context help, logger and data server go, and the window must
    // not be used on as if it had stayed open.
    if (!file_->CloseCalibration(true)) {
        action = CloseAction::None;
        return;
    }
    // Freed once the event that closes the window is over: a tick may be running it.
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->deleteLater();
    FreeContextHelp();
    logging_->CloseLogger();
    link_->FreeDataServer();
    action = CloseAction::Free;
}

bool TMainForm::OfferToSaveLog()
{
    return logging_->OfferToSaveLog();
}

void TMainForm::EndLogOfCalibration()
{
    logging_->CloseLogger();
}

// Quit and session end share one path. Other messages are handed to DiscardMessage instead of
// being silently skipped, so a new message needs its own case here to have an effect.
void TMainForm::Dispatch(const qyr::os::WindowMessage& message)
{
    switch (message.message) {
    case WM_QUIT:
    case WM_ENDSESSION:
        CloseRequest();
        break;
    case WM_CLOSECALIBRATION:
        CloseCalibrationRequest();
        break;
    default:
        ui::DiscardMessage(message);
        break;
    }
}

// Goes through close(), which sends the window a close event, so a request from the queue meets
// the same modal check and the same calibration question as a click on the close button, and can
// be refused in the same way.
void TMainForm::CloseRequest()
{
    close();
}

void TMainForm::CloseCalibrationRequest()
{
    file_->CloseCalibration(true);
    state_.OfflineFileActive = false;
}

void TMainForm::SetCaption(const std::string& caption)
{
    setWindowTitle(ui::ToQString(caption));
}

// Each name must be that of an existing item, since the result of Item() is used without a null
// test. ItemChecked has the same precondition.
void TMainForm::EnableItems(std::initializer_list<const char*> names, bool enabled)
{
    for (const char* name : names)
        Item(name)->setEnabled(enabled);
}

// Works because the handlers are connected with this window as the receiver, which is what makes
// sender() valid while one runs. The cast gives null outside a signal, and also for a menu's
// opening handler, where the sender is a QMenu and not an action. Read it at the start of a
// handler, before running an event loop.
const QAction* TMainForm::TriggeredItem() const
{
    return qobject_cast<const QAction*>(sender());
}

bool TMainForm::ItemChecked(const char* name) const
{
    return Item(name)->isChecked();
}

} // namespace qyr::shell
