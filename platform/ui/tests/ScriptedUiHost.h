#pragma once

#include <QDialog>
#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QTreeWidget;

namespace qyr::ui::test {

// A small form with one control of every kind the form step sets, and a button that opens a
// nested file dialog.
class TSettingsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* parent = nullptr);

    QLineEdit* name;
    QLineEdit* password;
    QLineEdit* file;
    QCheckBox* live;
    QComboBox* baud;
    QListWidget* ports;
    QTreeWidget* items;
};

class TMapForm : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The scripted UI's host in tests: a main window with a menu, a tool button, an MDI area with
// one child, and an edit to type into.
class ScriptedUiHost : public QMainWindow
{
    Q_OBJECT
public:
    ScriptedUiHost();

    bool refuseClose = false;
    int closeEvents = 0;
    int tablesOpened = 0;
    int hiddenTriggered = 0;
    int returns = 0;
    int waitsGone = 0;    // Wait1 commands that saw "go" typed while they waited
    int answer = -1;      // of the last box
    int formResult = -99; // of the last form
    QString name, password, file, baud, port, item;
    bool live = false;
    QString opened; // the open dialog's answer
    QLineEdit* note;
    QMdiArea* mdi;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace qyr::ui::test
