/*
 * Holds two lists of widget pointers, each created empty on first use and shared.
 */
#include "PendingWindows.h"

#include "TMainForm.h"

namespace qyr::shell {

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
