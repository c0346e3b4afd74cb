/*
 * Shows a small fixed-size window with a single Cancel button, whose click records the
 * cancellation, destroys the caller's print job and closes the window.
 */
#include "logprog/graphs/PAbort.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::graphs {

// The job is kept by reference, so the caller's unique_ptr must outlive the form.
TPAbortForm::TPAbortForm(std::unique_ptr<ui::PrintJob>& job, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), job_(job)
{
    setObjectName(QStringLiteral("TPAbortForm"));
    setWindowTitle(QStringLiteral("Preparing Print Job"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CancelBtn, 0, Qt::AlignCenter);
    setFixedSize(220, 70);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TPAbortForm::CancelClick()
{
    cancelled_ = true;
    // A job dropped before its end writes nothing.
    job_.reset();
    close();
}

} // namespace qyr::graphs
