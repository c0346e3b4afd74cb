#include "DifferenceForm.h"

#include "EcuMenu.h"

#include "model/IniMap.h"
#include "ui/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace qyr::shell {

namespace {

std::string Summary(const qyr::model::IniMap<qyr::model::Stdcom>* image)
{
    const qyr::model::IniMap<qyr::model::Stdcom>* current = qyr::model::CurrentIniMap();
    if (!image || !current)
        return "There is no calibration to compare with.";
    const int count = DifferingBytes(*current, *image);
    if (count == 0)
        return "The ECU's calibration is the same as the current calibration.";
    return "The ECU's calibration differs from the current calibration in " +
           std::to_string(count) + (count == 1 ? " byte." : " bytes.");
}

} // namespace

TDifferenceForm::TDifferenceForm(std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image,
                                 QWidget* owner)
    : QDialog(owner), image_(std::move(image))
{
    setObjectName("DifferenceForm");
    setWindowTitle("Verify");
    setAttribute(Qt::WA_DeleteOnClose);
    SummaryLabel = new QLabel(ui::ToQString(Summary(image_.get())), this);
    SummaryLabel->setObjectName("SummaryLabel");
    SummaryLabel->setWordWrap(true);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("CloseButton");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SummaryLabel);
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

TDifferenceForm::~TDifferenceForm() = default;

} // namespace qyr::shell
