#include "TCompareXVerForm.h"

#include "CompareWindows.h"

#include "model/IniMap.h"
#include "ui/Help.h"
#include "ui/Text.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace qyr::compare {

namespace {

std::string Version(const Definition* d)
{
    return d ? std::string(d->EcuType()) + " " + d->EcuVersion() : std::string();
}

} // namespace

TCompareXVerForm::TCompareXVerForm(const std::string& fileName, const std::string& currentFileName,
                                   std::unique_ptr<Definition> definition,
                                   std::unique_ptr<Image> image, QWidget* owner)
    : QWidget(owner), comparePath_(fileName), compareName_(BaseName(fileName)),
      compareDef_(std::move(definition)), compareImage_(std::move(image)),
      listed_(CompareXVerForms(), this)
{
    setObjectName("CompareXVerForm");
    setAttribute(Qt::WA_DeleteOnClose);
    ui::SetHelpContext(*this, 1100);
    const std::string currentName = BaseName(currentFileName);
    setWindowTitle(ui::ToQString("Differences between " + currentName + " and " + compareName_));
    resize(500, 385);
    InfoLabel = new QLabel(
        ui::ToQString(compareName_ + " is a calibration of " + Version(compareDef_.get()) +
                      ", the current calibration one of " + Version(model::CurrentIni()) + "."),
        this);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel);
    layout->addStretch();
}

TCompareXVerForm::~TCompareXVerForm() = default;

void TCompareXVerForm::closeEvent(QCloseEvent* event)
{
    listed_.Release();
    QWidget::closeEvent(event);
}

} // namespace qyr::compare
