// The internal-log setup window opened on the demo calibration, 100 times: built, filled from
// the options (channels from their log codes, rates, conditions, notes), shown and painted
// offscreen, closed; in the same run a QDialog with as many plain controls (labels, buttons,
// edits, boxes) at the same size, opened and painted the same way. Prints both times (processor
// time of the running thread, the best of five runs of 20) and the ratio. Aims: under 50 ms an
// opening and a ratio of at most 2.
#include "bench/BenchClock.h"

#include "calprog/logging/TQyrIntLog.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Views.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qyr::model;

namespace {

constexpr int Calls = 20;

// Shown, painted into an image, closed.
void ShowAndPaint(QDialog& dialog)
{
    dialog.show();
    QImage image(dialog.size(), QImage::Format_ARGB32);
    dialog.render(&image);
    dialog.hide();
}

// As many controls as the setup window, of the plain kinds, in rows.
void FillPeer(QDialog& dialog, int controls)
{
    for (int i = 0; i < controls; ++i) {
        QWidget* w = nullptr;
        switch (i % 5) {
        case 0:
            w = new QLabel(QStringLiteral("Label %1").arg(i), &dialog);
            break;
        case 1:
            w = new QPushButton(QStringLiteral("Button"), &dialog);
            break;
        case 2:
            w = new QLineEdit(QStringLiteral("0"), &dialog);
            break;
        case 3:
            w = new QCheckBox(QStringLiteral("Check"), &dialog);
            break;
        default: {
            auto* combo = new QComboBox(&dialog);
            combo->addItems({"One", "Two", "Three"});
            w = combo;
        }
        }
        w->setGeometry(8 + (i % 4) * 148, 4 + (i / 4) * 24, 140, 22);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string pattern = qyr::os::TempFolder() + "/intlogbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    qyr::samples::DemoPaths demo;
    SetUiThread();
    if (!qyr::samples::WriteDemoFiles(folder, registry, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current))
        return 1;

    int controls = 0;
    const double window = qyr::bench::BestOf(
        [&] {
            qyr::logging::TQyrIntLog setup(nullptr, qyr::model::CurrentCalibration(), {});
            ShowAndPaint(setup);
            controls = int(setup.findChildren<QWidget*>().size());
        },
        Calls);
    const double peer = qyr::bench::BestOf(
        [&] {
            QDialog dialog;
            dialog.setFixedSize(598, 381);
            FillPeer(dialog, controls);
            ShowAndPaint(dialog);
        },
        Calls);
    std::printf("Logging Setup on the demo (%d controls) opened, filled and painted: %.3f ms; a "
                "QDialog with as many plain controls: %.3f ms; ratio %.2f\n",
                controls, window, peer, window / std::max(peer, 1e-6));
    std::printf("under 50 ms an opening: %s; ratio at most 2: %s\n", window < 50 ? "yes" : "no",
                window <= 2 * peer ? "yes" : "no");
    ReleaseCurrentCalibration();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
