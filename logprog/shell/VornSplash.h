#pragma once

// The splash: the program's picture and version, black with yellow labels, shown before the
// main window exists and released by it.
#include <QWidget>

class QLabel;

namespace qyr::logshell {

class TVornSplash : public QWidget
{
public:
    explicit TVornSplash(QWidget* parent = nullptr);

    QLabel* Picture = nullptr;
    QLabel* Version = nullptr;
    QLabel* Notice = nullptr;

    void FormCreate();
};

} // namespace qyr::logshell
