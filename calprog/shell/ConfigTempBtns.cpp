#include "ConfigTempBtns.h"

namespace qyr::shell {

TConfigTempBtns::TConfigTempBtns(QWidget* owner, std::string templateFile)
    : QDialog(owner), templateFile_(std::move(templateFile))
{
    setObjectName("ConfigTempBtns");
    setWindowTitle("Configure Template Buttons");
}

} // namespace qyr::shell
