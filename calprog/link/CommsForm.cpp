#include "CommsForm.h"

namespace qyr::link {

TCommsForm::TCommsForm(QWidget* owner)
    : QWidget(owner, Qt::Window), registration_(model::CommsForm(), this)
{
    setObjectName("CommsForm");
    setWindowTitle("ECU Link");
}

TCommsForm::~TCommsForm() = default;

bool TCommsForm::SendOption(int, int)
{
    return false;
}

bool TCommsForm::SendTableCell(int, int, int, int)
{
    return false;
}

bool TCommsForm::SendMapCell(int, int, int, int, int)
{
    return false;
}

bool TCommsForm::SendCalNameChar(int, char)
{
    return false;
}

bool TCommsForm::SendRawValue(const model::Stdcom&, int, int)
{
    return false;
}

} // namespace qyr::link
