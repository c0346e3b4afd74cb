#pragma once

// The windows of the ECU Setup menu and of the set-up chain, each the least that lets the
// commands run: the vehicle wizard, the parameter window the throttle range reads from, the
// ignition set-up, the output configuration and the injector and coil option windows. The work
// that builds a real window replaces its class here.
#include "model/Ini.h"
#include "model/Views.h"

#include <QDialog>
#include <QWidget>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;

namespace qyr::shell {

// "Vehicle Configuration Wizard": OK leaves the full paths of the three files the chosen vehicle
// needs. Choosing a vehicle is not here yet: the window says so and ends with Cancel.
class TConfigWizard : public QDialog
{
    Q_OBJECT

public:
    explicit TConfigWizard(QWidget* owner);

    std::string DefinitionPath;
    std::string FirmwarePath;
    std::string CalibrationPath;
};

// The basic ignition timing set-up, shown modally.
class TIgnSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TIgnSetup(QWidget* owner);
};

// The output configuration: the user's names of the ECU type's outputs. A hidden one carries
// the stored names into the calibration.
class TOPCfgWnd : public QDialog
{
    Q_OBJECT

public:
    explicit TOPCfgWnd(QWidget* owner);

    void SetEcuType(const std::string& type) { EcuType = type; }
    void BuildOutputList() {}
    void LoadOutputNames() {}

    std::string EcuType;
};

// The injector (TFuelOpWnd) and coil (TIgnOpWnd) option windows; each enters its slot while
// it exists.
class TFuelOpWnd : public QWidget
{
    Q_OBJECT

public:
    explicit TFuelOpWnd(QWidget* owner);
    ~TFuelOpWnd() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closed_ = false;
    friend QWidget* FuelOpWnd();
};

class TIgnOpWnd : public QWidget
{
    Q_OBJECT

public:
    explicit TIgnOpWnd(QWidget* owner);
    ~TIgnOpWnd() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closed_ = false;
    friend QWidget* IgnOpWnd();
};

// The injector and coil option windows while they are open; null once closed (they are freed
// with the next pass of the event loop).
QWidget* FuelOpWnd();
QWidget* IgnOpWnd();

} // namespace qyr::shell
