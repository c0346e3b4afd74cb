// The start-up benchmark's peer: a minimal Qt main-window program. It shows a main window with
// a menu bar, paints it once and ends through its event loop, as the calibration program does
// on a scripted "quit" (its window painted before the script runs).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

namespace {

class PeerWindow : public QMainWindow
{
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        // Closed only once it is on the screen: a window closed before its first paint was never
        // usable.
        if (!painted) {
            painted = true;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }

private:
    bool painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PeerWindow window;
    window.menuBar()->addMenu("&File")->addAction("E&xit", &window, &QWidget::close);
    window.resize(1024, 700);
    window.show();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
