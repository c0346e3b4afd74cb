/*
 * Builds a main window whose menus, tool bar and work area give a UI script something to act on,
 * and keeps the outcome in plain public fields for a test to read. Dialogs run modally inside the
 * slot that opened them, so a result is stored only after the dialog has been answered, while
 * events go on being served meanwhile. The settings form is made afresh for each trigger and read
 * before it goes out of scope. Scripts and findChild reach the widgets and actions by the object
 * names set here, so renaming one breaks the steps that name it.
 */
#include "platform/ui/tests/ScriptedUiHost.h"

#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace qyr::ui::test {

// Adding a row to the layout hands its widgets to the form, so the bare new calls need no delete.
// The form lines expected in ScriptedUiTest list labels and edits in this row order.
TSettingsForm::TSettingsForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Settings");
    auto* layout = new QFormLayout(this);
    name = new QLineEdit;
    name->setObjectName("edName");
    layout->addRow(new QLabel("Name:"), name);
    password = new QLineEdit;
    password->setObjectName("edPassword");
    // The echo mode masks only the display: text() still returns what was typed, which is how the
    // host gets its copy.
    password->setEchoMode(QLineEdit::Password);
    layout->addRow(new QLabel("Password:"), password);
    live = new QCheckBox("Live");
    live->setObjectName("cbLive");
    layout->addRow(live);
    baud = new QComboBox;
    baud->setObjectName("cmbBaud");
    baud->addItems({"9600", "19200", "38400"});
    layout->addRow(baud);
    ports = new QListWidget;
    ports->setObjectName("lstPorts");
    ports->addItems({"COM1", "COM2"});
    layout->addRow(ports);
    items = new QTreeWidget;
    items->setObjectName("tvItems");
    // An item's constructor adds it to the parent it is given, so the tree owns all three. A
    // script names the leaf by its path, Engine/Ignition.
    auto* engine = new QTreeWidgetItem(items, QStringList{"Engine"});
    new QTreeWidgetItem(engine, QStringList{"Fuel"});
    new QTreeWidgetItem(engine, QStringList{"Ignition"});
    layout->addRow(items);
    file = new QLineEdit;
    file->setObjectName("edFile");
    auto* browse = new QPushButton("&Browse...");
    browse->setObjectName("btnBrowse");
    connect(browse, &QPushButton::clicked, this, [this] {
        FileDialog dialog(FileDialog::Mode::Open);
        dialog.SetTitle("Notes File");
        dialog.SetFilter("Notes|*.txt");
        // A cancelled dialog leaves the edit as it was. The dialog is nested: this form is still
        // modal underneath it.
        if (dialog.Execute(this))
            file->setText(dialog.FileName());
    });
    layout->addRow(browse, file);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

ScriptedUiHost::ScriptedUiHost()
{
    setObjectName("HostForm");
    setWindowTitle("Scripted Host");
    resize(640, 480);

    QMenu* fileMenu = menuBar()->addMenu("&File");
    fileMenu->menuAction()->setObjectName("File1");
    QAction* open = fileMenu->addAction("&Open...", this, [this] {
        FileDialog dialog(FileDialog::Mode::Open);
        dialog.SetTitle("Open Calibration");
        dialog.SetFolder("/tmp");
        dialog.SetFilter("Calibrations|*.cal|All files|*.*");
        // The index appears as 2 in the logged line; the browse dialog above sets none and is
        // logged with 1.
        dialog.SetFilterIndex(2);
        opened = dialog.Execute(this) ? dialog.FileName() : QString("cancelled");
    });
    open->setObjectName("Open1");
    open->setShortcut(QKeySequence("Ctrl+O"));
    fileMenu->addSeparator();
    QAction* settings = fileMenu->addAction("&Settings...", this, [this] {
        TSettingsForm form(this);
        // Blocks until the form has closed. The fields are copied whatever the result, so a
        // cancelled form still overwrites the values of an earlier one.
        formResult = ExecModal(form);
        name = form.name->text();
        password = form.password->text();
        file = form.file->text();
        live = form.live->isChecked();
        baud = form.baud->currentText();
        // A list or tree with nothing picked may have no current item; the null pointer then
        // becomes an empty string.
        port = form.ports->currentItem() ? form.ports->currentItem()->text() : QString();
        item = form.items->currentItem() ? form.items->currentItem()->text(0) : QString();
    });
    settings->setObjectName("Settings1");
    QAction* message = fileMenu->addAction("&Message", this, [this] {
        // The text holds a line break and a backslash and the caption a pipe, the three things the
        // log must escape: a\b is logged as a\\b and Host|Pipe as Host\|Pipe.
        answer =
            static_cast<int>(os::ShowMessage("Save changes\r\nto a\\b?", "Host|Pipe",
                                             os::MsgIcon::Question, os::MsgButtons::YesNoCancel));
    });
    message->setObjectName("Message1");
    // A dialog run past the seam, as a slip in a form would.
    QAction* stray = fileMenu->addAction("S&tray", this, [this] {
        QDialog dialog(this);
        dialog.setWindowTitle("Stray");
        formResult = dialog.exec();
    });
    stray->setObjectName("Stray1");
    // A command that waits, serving events, as a save waits for the link: until "go" is typed
    // into the note, at most five seconds.
    QAction* wait = fileMenu->addAction("&Wait", this, [this] {
        QDeadlineTimer deadline(5000);
        // The note is read again after each round of events, since the typing that ends the wait
        // arrives through those very events.
        while (note->text() != "go" && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        waitsGone += note->text() == "go" ? 1 : 0;
    });
    wait->setObjectName("Wait1");
    QAction* disabled = fileMenu->addAction("&Disabled");
    disabled->setObjectName("Disabled1");
    disabled->setEnabled(false);

    QMenu* view = menuBar()->addMenu("&View");
    view->menuAction()->setObjectName("View1");
    QMenu* aTable = view->addMenu("A Table");
    aTable->menuAction()->setObjectName("ATable1");
    QAction* table = aTable->addAction("&Table", this, [this] { ++tablesOpened; });
    table->setObjectName("Table1");
    table->setCheckable(true);
    // setChecked emits toggled but not triggered, so tablesOpened is still 0 after construction.
    table->setChecked(true);
    table->setProperty("Tag", 38400);
    QAction* hidden = view->addAction("&Hidden", this, [this] { ++hiddenTriggered; });
    hidden->setObjectName("Hidden1");
    // Hiding does not disable: the action still runs when triggered by its object name, while a
    // script's menu path to it is refused.
    hidden->setVisible(false);

    auto* tools = addToolBar("Tools");
    tools->setObjectName("ToolBar1");
    auto* save = new QToolButton;
    save->setObjectName("SaveButton");
    save->setText("Save");
    connect(save, &QToolButton::clicked, this, [this] {
        answer = static_cast<int>(os::ShowMessage("Saved.", "Qyr Pro", os::MsgIcon::Information));
    });
    tools->addWidget(save);
    note = new QLineEdit;
    note->setObjectName("edNote");
    connect(note, &QLineEdit::returnPressed, this, [this] { ++returns; });
    tools->addWidget(note);

    mdi = new QMdiArea;
    setCentralWidget(mdi);
    auto* map = new TMapForm;
    map->setWindowTitle("Map 1");
    // The area wraps the map in a frame of its own and returns the frame, so the geometry below is
    // the frame's, not the map's.
    QMdiSubWindow* sub = mdi->addSubWindow(map);
    sub->setGeometry(10, 20, 300, 200);
}

void ScriptedUiHost::closeEvent(QCloseEvent* event)
{
    // Counted before the decision, so a refused close counts as well.
    ++closeEvents;
    if (refuseClose)
        event->ignore();
    else
        event->accept();
}

} // namespace qyr::ui::test
