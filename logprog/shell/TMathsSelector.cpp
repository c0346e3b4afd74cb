/*
 * Lets the user choose which maths channels of a library are calculated, in a two-column grid of
 * names and drawn tick or cross marks. The choices live in selection_, and the grid is a view of
 * it: loading fills selection_ and rebuilds the rows, while a double click or the All and None
 * buttons change the flag and the matching cell together. Row numbers and indexes into the
 * selection are the same, so both must keep the same length and order. OK merely closes the dialog
 * with an accepted result; nothing is written to a session until the caller calls SaveSelection.
 */
#include "logprog/shell/TMathsSelector.h"

#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qyr::logshell {

namespace {

// The Select column: a green tick for a selected channel, a red cross for the others, drawn
// 20 pixels in from the cell's left edge.
class SelectDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class paints the cell's background and highlight first, then the mark goes on top.
    // The state comes from the cell's UserRole data, which Fill and the click handlers keep equal
    // to selection_.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain(option);
        plain.text.clear();
        QStyledItemDelegate::paint(painter, plain, index);
        const bool selected = index.data(Qt::UserRole).toBool();
        const QRect r = option.rect;
        // For a cell whose left edge is at 100 the mark starts at 120: the tick then runs to 132
        // and the cross to 130, which fits the 60 pixel minimum that Fill gives the column.
        const int left = r.left() + 20;
        const int middle = r.center().y();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            painter->setPen(QPen(QColor(0, 128, 0), 2));
            painter->drawLine(left, middle, left + 4, middle + 4);
            painter->drawLine(left + 4, middle + 4, left + 12, middle - 5);
        } else {
            painter->setPen(QPen(QColor(255, 0, 0), 2));
            painter->drawLine(left, middle - 5, left + 10, middle + 5);
            painter->drawLine(left, middle + 5, left + 10, middle - 5);
        }
        painter->restore();
    }
};

} // namespace

TMathsSelector::TMathsSelector(QWidget* parent) : QDialog(parent)
{
    setObjectName("MathsSelector");
    setWindowTitle("Select maths to calculate");
    setWindowFlags(windowFlags() | Qt::Tool);

    MSGrid = new QTableWidget(0, 2, this);
    MSGrid->setObjectName("MSGrid");
    MSGrid->setHorizontalHeaderLabels({"Name", "Select"});
    MSGrid->verticalHeader()->hide();
    MSGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate, so the grid is given as its parent to have
    // it deleted with the grid.
    MSGrid->setItemDelegateForColumn(1, new SelectDelegate(MSGrid));
    MSGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    AllBtn = new QPushButton("All", this);
    AllBtn->setObjectName("AllBtn");
    NoneBtn = new QPushButton("None", this);
    NoneBtn->setObjectName("NoneBtn");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AllBtn);
    buttons->addWidget(NoneBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MSGrid);
    layout->addLayout(buttons);

    // The column is ignored, so a double click on the name toggles the channel just as one on the
    // mark does.
    connect(MSGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { MSGridDblClick(row); });
    connect(AllBtn, &QPushButton::clicked, this, [this] { AllBtnClick(); });
    connect(NoneBtn, &QPushButton::clicked, this, [this] { NoneBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

bool TMathsSelector::LoadSelection(logmodel::SessionHandle session)
{
    // The grid is rebuilt even when the result is false, so its rows match selection_ in either
    // case.
    const bool any = logmodel::LoadMathsSelection(session, selection_);
    Fill();
    return any;
}

bool TMathsSelector::SaveSelection(logmodel::SessionHandle session) const
{
    return logmodel::SaveMathsSelection(session, selection_);
}

void TMathsSelector::Fill()
{
    MSGrid->setRowCount(static_cast<int>(selection_.names.size()));
    for (int row = 0; row < MSGrid->rowCount(); ++row) {
        auto* name = new QTableWidgetItem(ui::ToQString(selection_.names[size_t(row)]));
        name->setTextAlignment(Qt::AlignCenter);
        // The table owns its items and deletes the old one when a cell is set again, so Fill can
        // be run repeatedly.
        MSGrid->setItem(row, 0, name);
        auto* flag = new QTableWidgetItem;
        flag->setData(Qt::UserRole, selection_.selected[size_t(row)] != 0);
        MSGrid->setItem(row, 1, flag);
    }
    MSGrid->resizeColumnsToContents();
    // A name column that needs 90 pixels becomes 106 and is then raised to 120; one that needs 150
    // becomes 166.
    MSGrid->setColumnWidth(0, std::max(MSGrid->columnWidth(0) + 16, 120));
    MSGrid->setColumnWidth(1, std::max(MSGrid->columnWidth(1), 60));
    MSGrid->resizeRowsToContents();
    // The grid fits its columns and rows (up to a screenful).
    int width = MSGrid->frameWidth() * 2;
    for (int c = 0; c < 2; ++c)
        width += MSGrid->columnWidth(c);
    int height = MSGrid->frameWidth() * 2 + MSGrid->horizontalHeader()->height();
    for (int r = 0; r < MSGrid->rowCount(); ++r)
        height += MSGrid->rowHeight(r);
    // Rows adding up to more than 600 pixels do not raise the minimum height further; the grid
    // scrolls instead.
    MSGrid->setMinimumSize(width, std::min(height, 600));
}

void TMathsSelector::MSGridDblClick(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(selection_.selected.size()))
        return;
    // The flag is changed in selection_ first and then copied to the cell, where the new data
    // makes the view repaint the mark.
    auto& flag = selection_.selected[size_t(channel)];
    flag = flag ? 0 : 1;
    MSGrid->item(channel, 1)->setData(Qt::UserRole, flag != 0);
}

void TMathsSelector::AllBtnClick()
{
    for (size_t i = 0; i < selection_.selected.size(); ++i) {
        selection_.selected[i] = 1;
        MSGrid->item(int(i), 1)->setData(Qt::UserRole, true);
    }
}

void TMathsSelector::NoneBtnClick()
{
    for (size_t i = 0; i < selection_.selected.size(); ++i) {
        selection_.selected[i] = 0;
        MSGrid->item(int(i), 1)->setData(Qt::UserRole, false);
    }
}

void TMathsSelector::OKBtnClick()
{
    accept();
}

} // namespace qyr::logshell
