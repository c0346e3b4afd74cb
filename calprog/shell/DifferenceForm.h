#pragma once

#include "model/Stdcom.h"

#include <QDialog>

#include <memory>

class QLabel;

namespace qyr::model {
template <class AddressT> class IniMap;
}

namespace qyr::shell {

// The differences between the current calibration and an image read back from the ECU; it owns
// the image. For now it tells how many bytes differ; the full comparison comes with the compare
// windows.
class TDifferenceForm : public QDialog
{
    Q_OBJECT

public:
    TDifferenceForm(std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image, QWidget* owner);
    ~TDifferenceForm() override;

    const qyr::model::IniMap<qyr::model::Stdcom>* Image() const { return image_.get(); }
    QLabel* SummaryLabel = nullptr;

private:
    std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image_;
};

} // namespace qyr::shell
