#include "CalConvert.h"

#include "model/RegFunc.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace qyr::shell {

TCalConvertForm::TCalConvertForm(QWidget* owner, bool /*atStart*/) : QDialog(owner)
{
    setObjectName("CalConvertForm");
    setWindowTitle("Calibration Import Wizard");
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    close->setObjectName("CloseButton");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(buttons);
    resize(400, 366);

    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    // The key is not made here: on a first start it is absent and nothing is written.
    if (store && store->KeyExists(qyr::model::BaseKey)) {
        bool converted = true;
        registry.ReadWriteBool("", qyr::model::RegLayout::ConvertedCals, true, &converted);
    }
    if (!store || !store->KeyExists(std::string(qyr::model::BaseKey) + "\\" +
                                    qyr::model::RegLayout::Defaults))
        throw std::runtime_error("");
}

} // namespace qyr::shell
