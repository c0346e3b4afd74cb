#pragma once

#include "model/Stdcom.h"

#include <QDialog>

#include <memory>
#include <string>

class QLabel;

namespace qyr::model {
template <class AddressT> class Ini;
template <class AddressT> class IniMap;
} // namespace qyr::model

namespace qyr::shell {

// The differences between the current calibration and an image read back from the ECU; it owns
// the image. For now it tells how many bytes differ; the full comparison comes with the compare
// windows.
class TDifferenceForm : public QDialog
{
    Q_OBJECT

public:
    TDifferenceForm(std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image, QWidget* owner);
    // The differences between the current calibration and the calibration file. The window
    // is listed in DifferenceForms() while it exists. A file that cannot be read throws
    // std::runtime_error (the load has said why).
    TDifferenceForm(const std::string& fileName, QWidget* owner);
    ~TDifferenceForm() override;

    const qyr::model::IniMap<qyr::model::Stdcom>* Image() const { return image_.get(); }
    QLabel* SummaryLabel = nullptr;

private:
    void Build(const std::string& title, const std::string& summary);

    std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> definition_;
    std::unique_ptr<qyr::model::IniMap<qyr::model::Stdcom>> image_;
};

} // namespace qyr::shell
