#pragma once

// The windows of the open data-file table's road: the maths selector, the maths evaluator and
// the save dialog of a modified data file. The program installs them once at start.
#include "logprog/model/DFMgr.h"

class QWidget;

namespace qyr::logshell {

class DataFileWindows : public logmodel::DataFileViews
{
public:
    explicit DataFileWindows(QWidget* parent = nullptr) : parent_(parent) {}

    bool SelectMaths(logmodel::SessionHandle library) override;
    void CalculateMaths(logmodel::SessionHandle session,
                        const std::vector<int32_t>& pending) override;
    std::string SaveDataFileAs(const std::string& title, const std::string& fileName) override;

private:
    QWidget* parent_;
};

// Installs the windows for the whole program (parent: the main window) with the program
// folder that holds the filter table.
void InstallDataFileWindows(QWidget* parent, const std::string& programDir);

} // namespace qyr::logshell
