/*
 * Builds a small window that says in how many bytes a calibration image differs from the current
 * one. One constructor takes an image from its caller, the other loads a file into the shared
 * temporary slot and takes definition and image out of it. Both choose a sentence and hand it to
 * Build, which lays out label and button. The window deletes itself on close, so it must be
 * created with new.
 */
#include "DifferenceForm.h"

#include "EcuMenu.h"
#include "PendingWindows.h"

#include "model/CalibrationFile.h"
#include "model/Ini.h"
#include "model/IniMap.h"
#include "model/MainFormServices.h"
#include "ui/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qyr::shell {

namespace {

using CalImage = qyr::model::IniMap<qyr::model::Stdcom>;

// subject names what the current calibration is compared with ("The ECU's calibration").
std::string Summary(const CalImage* image, const std::string& subject)
{
    // Either side can be null, and this test must come before the dereferences below.
    const CalImage* current = qyr::model::CurrentIniMap();
    if (!image || !current)
        return "There is no calibration to compare with.";
    const int count = DifferingBytes(*current, *image);
    if (count == 0)
        return subject + " is the same as the current calibration.";
    return subject + " differs from the current calibration in " + std::to_string(count) +
           (count == 1 ? " byte." : " bytes.");
}

} // namespace

TDifferenceForm::TDifferenceForm(std::unique_ptr<CalImage> image, QWidget* owner)
    : QDialog(owner), image_(std::move(image))
{
    Build("Verify", Summary(image_.get(), "The ECU's calibration"));
}

TDifferenceForm::TDifferenceForm(const std::string& fileName, QWidget* owner) : QDialog(owner)
{
    namespace Flags = qyr::model::CalLoadFlags;
    // Throwing here leaves nothing to undo: the window is not listed yet, and its destructor does
    // not run.
    if (!qyr::model::LoadCalibrationFile(fileName, Flags::Temporary))
        throw std::runtime_error("cannot read " + fileName);
    // The ECU type and version: the first 13 bytes of a file's header.
    const auto& loaded = qyr::model::LoadedHeader();
    const auto& current = qyr::model::CalibrationHeader();
    const bool sameEcu = std::equal(loaded.begin(), loaded.begin() + 13, current.begin());
    // Taken with the image so both live as long as the window; members go in reverse order, so
    // image_ is destroyed before definition_.
    definition_ = qyr::model::TakeTemporaryDefinition();
    image_ = qyr::model::TakeTemporaryImage();
    std::string summary;
    // Bytes are counted only when the 13 header bytes match.
    if (!qyr::model::CurrentIni() || !sameEcu)
        summary = "The file is a calibration of another ECU type or version than the current "
                  "calibration.";
    else
        summary = Summary(image_.get(), "The file's calibration");
    Build("Compare - " + fileName, summary);
    DifferenceForms().push_back(this);
}

void TDifferenceForm::Build(const std::string& title, const std::string& summary)
{
    setObjectName("DifferenceForm");
    setWindowTitle(ui::ToQString(title));
    setAttribute(Qt::WA_DeleteOnClose);
    SummaryLabel = new QLabel(ui::ToQString(summary), this);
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

TDifferenceForm::~TDifferenceForm()
{
    // Closing a calibration closes the windows of this list; one gone leaves it.
    auto& forms = DifferenceForms();
    // Harmless for a window made from an image, which was never listed.
    std::erase(forms, static_cast<QWidget*>(this));
}

} // namespace qyr::shell
