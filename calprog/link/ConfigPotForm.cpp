#include "ConfigPotForm.h"

#include "NoticeDialog.h"

namespace qyr::link {

TConfigPotForm::TConfigPotForm(QWidget* owner) : QDialog(owner)
{
    BuildNoticeDialog(*this, "ConfigPotForm", "Setup potboxes",
                      "Setting up pot boxes is not available in this version.");
}

} // namespace qyr::link
