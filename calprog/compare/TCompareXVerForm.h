#pragma once

// The cross-version compare window: the current calibration against a calibration of another
// ECU type or version, its items paired by name. The compare window hands it the file's
// definition and image, which it owns from then on.
#include "compare/Differences.h"

#include "model/Views.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;

namespace qyr::compare {

class TCompareXVerForm : public QWidget
{
    Q_OBJECT

public:
    // fileName: the compared file; currentFileName: the current calibration's file. The window
    // enters CompareXVerForms() and frees itself when closed.
    TCompareXVerForm(const std::string& fileName, const std::string& currentFileName,
                     std::unique_ptr<Definition> definition, std::unique_ptr<Image> image,
                     QWidget* owner);
    ~TCompareXVerForm() override;

    const std::string& ComparePath() const { return comparePath_; }
    const std::string& CompareName() const { return compareName_; }
    const Definition* CompareDef() const { return compareDef_.get(); }

    QLabel* InfoLabel = nullptr;

    QSize sizeHint() const override { return {500, 385}; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::string comparePath_;
    std::string compareName_;
    // Declared after its definition, the image goes first: it cannot outlive it.
    std::unique_ptr<Definition> compareDef_;
    std::unique_ptr<Image> compareImage_;
    model::ViewRegistration<QWidget> listed_;
};

} // namespace qyr::compare
