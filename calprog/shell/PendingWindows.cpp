#include "PendingWindows.h"

#include "TMainForm.h"

namespace qyr::shell {

TBkgndForm::TBkgndForm(int mode, QWidget* owner) : QWidget(owner, Qt::Window), Mode(mode)
{
    setObjectName("BkgndForm");
    BkgndForm() = this;
}

TBkgndForm::~TBkgndForm()
{
    if (BkgndForm() == this)
        BkgndForm() = nullptr;
}

TBkgndForm*& BkgndForm()
{
    static TBkgndForm* form = nullptr;
    return form;
}

std::vector<QWidget*>& DifferenceForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

std::vector<QWidget*>& CompareXVerForms()
{
    static std::vector<QWidget*> forms;
    return forms;
}

bool CurrentImageSavable(std::string& why)
{
    why.clear();
    return true;
}

} // namespace qyr::shell
