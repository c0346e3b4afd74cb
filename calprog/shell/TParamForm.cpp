/*
 * Builds a table window with one row per accepted parameter and turns raw values handed in from
 * outside into text. AddRow checks a parameter number against the definition and appends to rows_
 * and the grid together, so one index addresses both. SetRowRaw formats a value through the same
 * definition, while RowRaw and GetRow read back what was stored without touching the grid.
 */
#include "TParamForm.h"

#include "model/Param.h"
#include "ui/Text.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qyr::shell {

TParamForm::TParamForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
                       const qyr::model::Ini<qyr::model::Stdcom>* definition)
    : QWidget(owner), definition_(definition), listName_(listName),
      entry_(qyr::model::ParamForms(), this)
{
    setObjectName("ParamForm");
    // Closing the window deletes it, so it must live on the heap and pointers to it end with the
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(listName.empty() ? QStringLiteral("Parameters")
                                    : QStringLiteral("Parameters - ") + ui::ToQString(listName));
    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName("ParamGrid");
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Units")});
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    resize(260, 200);
    setWindowState(state);
}

TParamForm::~TParamForm() = default;

bool TParamForm::AddRow(int parameter, int high, int display, int rate, int low)
{
    if (!definition_ || parameter < 0 || parameter >= definition_->ParamCount() ||
        RowCount() >= MaxRows)
        return false;
    const auto* item = definition_->GetParam(parameter);
    if (!item)
        return false;
    Row row;
    row.parameter = parameter;
    row.display = display;
    row.rate = rate;
    // Equal limits are not taken over: 100 and 0 are stored as given, while 0 and 0 leave the
    // limits a new Row starts with, and GetRow reports those.
    if (high != low) {
        row.high = high;
        row.low = low;
    }
    rows_.push_back(row);
    const int r = grid_->rowCount();
    grid_->insertRow(r);
    grid_->setItem(r, 0, new QTableWidgetItem(ui::ToQString(item->Name())));
    grid_->setItem(r, 1, new QTableWidgetItem(QStringLiteral("-")));
    grid_->setItem(r, 2, new QTableWidgetItem(ui::ToQString(item->GetUnits())));
    return true;
}

// NoValue is the answer both for a row outside the table and for a row holding NoValue.
int32_t TParamForm::RowRaw(int row) const
{
    return row >= 0 && row < RowCount() ? rows_[std::size_t(row)].raw : NoValue;
}

void TParamForm::SetRowRaw(int row, int32_t raw)
{
    if (row < 0 || row >= RowCount())
        return;
    Row& r = rows_[std::size_t(row)];
    r.raw = raw;
    const auto* param = definition_ ? definition_->GetParam(r.parameter) : nullptr;
    // The dash covers NoValue and a parameter the definition cannot supply; the raw value is
    // stored either way.
    const std::string text = raw == NoValue || !param ? "-" : param->ValueText(raw);
    grid_->item(row, 1)->setText(ui::ToQString(text));
}

bool TParamForm::GetRow(int n, int& parameter, int& display, int& rate, int& high, int& low) const
{
    if (n < 0 || n >= RowCount())
        return false;
    const Row& row = rows_[std::size_t(n)];
    parameter = row.parameter;
    display = row.display;
    rate = row.rate;
    high = row.high;
    low = row.low;
    return true;
}

} // namespace qyr::shell
