#include "PendingWindows.h"

#include "TMainForm.h"

namespace qyr::shell {

QWidget*& KeyEventForm()
{
    static QWidget* form = nullptr;
    return form;
}

QWidget*& TrimBoxForm()
{
    static QWidget* form = nullptr;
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

} // namespace qyr::shell
