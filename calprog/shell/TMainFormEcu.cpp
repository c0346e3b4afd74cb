// The main window's link state the ECU commands and the connection windows share: the stored
// default password, the checks and the rate in use, and the verify read-back's differences.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/EcuMenu.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/compare/TDifferenceForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"

#include <algorithm>
#include <memory>

namespace qyr::shell {

namespace RegLayout = qyr::model::RegLayout;

void TMainForm::GetDefaultPassword(char* password) const
{
    const EcuPasswordFile::Password stored = EcuPasswordFile().Read();
    std::copy(stored.begin(), stored.end(), password);
}

void TMainForm::ShowVerifyDifferences()
{
    auto* form = new compare::TDifferenceForm(std::move(state_.VerifyImage), state_.Current,
                                              state_.Hosts->editorHost, this);
    // Nothing differing, the window has said so and closed.
    if (form->IsShowing())
        ShowInWorkArea(form);
}

bool TMainForm::CheckAllFilesEnabled() const
{
    bool enabled = false;
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    if (!registry.ReadWriteBool(RegLayout::Defaults, RegLayout::CheckAllFiles, false, &enabled))
        return false;
    return enabled;
}

void TMainForm::RememberLastEcu(const std::string& identity)
{
    std::string text = identity;
    qyr::model::RegFunc(qyr::model::BaseKey)
        .ReadWriteString(RegLayout::Defaults, RegLayout::LastECU, true, &text);
}

int TMainForm::GetBaudRate()
{
    qyr::link::TStatusWnd* status = qyr::link::StatusWnd();
    if (state_.Online && status && status->LibraryLoaded())
        return status->GetBaudRate();
    return 9600;
}

} // namespace qyr::shell
