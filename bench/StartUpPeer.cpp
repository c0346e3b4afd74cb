// The start-up benchmark's peer: a minimal Qt main-window program. It shows a main window with
// a menu bar and ends through its event loop, as the calibration program does on a scripted
// "quit".
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu("&File")->addAction("E&xit", &window, &QWidget::close);
    window.resize(1024, 700);
    window.show();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &window, &QWidget::close);
    return app.exec();
}
