#include "ISPForm.h"

#include "NoticeDialog.h"

namespace qyr::link {

namespace {
constexpr char NotAvailable[] = "In-system programming is not available in this version.";
}

TISPForm::TISPForm(QWidget* owner, bool& ready, std::string firmwareFile)
    : QDialog(owner), calibrationMode_(false), firmwareFile_(std::move(firmwareFile))
{
    BuildNoticeDialog(*this, "ISPForm", "In System Programming", NotAvailable);
    ready = false;
}

TISPForm::TISPForm(QWidget* owner, bool& ready, std::vector<uint8_t> image)
    : QDialog(owner), calibrationMode_(true), image_(std::move(image))
{
    BuildNoticeDialog(*this, "ISPForm", "In System Programming", NotAvailable);
    ready = false;
}

TISP2Form::TISP2Form(QWidget* owner) : QDialog(owner)
{
    BuildNoticeDialog(*this, "ISP2Form", "Update ECU Firmware",
                      "Updating the ECU firmware is not available in this version.");
}

} // namespace qyr::link
