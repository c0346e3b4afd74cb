/*
 * Fills the wizard dialog with a notice that the vehicle wizard is not available, so opening it
 * changes no settings and leads to no further steps.
 */
#include "SetupWindows.h"

#include "link/NoticeDialog.h"
#include "ui/Text.h"
#include "ui/WindowSlot.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace qyr::shell {

TConfigWizard::TConfigWizard(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "ConfigWizard", "Vehicle Configuration Wizard",
                                 "The vehicle configuration wizard is not available in this "
                                 "version.",
                                 "Cancel");
}

} // namespace qyr::shell
