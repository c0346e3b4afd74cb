#pragma once

// "Preparing Print Job": shown while a print job runs; Cancel drops the job (nothing of it is
// written) and closes. The printing loop sees the job gone and stops.
#include "platform/ui/Printing.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace qyr::graphs {

class TPAbortForm : public QDialog
{
public:
    // job: the running job's owner; Cancel empties it.
    explicit TPAbortForm(std::unique_ptr<ui::PrintJob>& job, QWidget* parent = nullptr);

    QPushButton* CancelBtn = nullptr;
    void CancelClick();
    bool Cancelled() const { return cancelled_; }

private:
    std::unique_ptr<ui::PrintJob>& job_;
    bool cancelled_ = false;
};

} // namespace qyr::graphs
