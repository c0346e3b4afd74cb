#pragma once

// "Window Layout": how this program's main window and the automation server's window share the
// screen (style, side, percent), with a live picture of the choice. The caller stores the
// values and applies them; the dialog maps nothing itself.
#include "logprog/graphs/TilingLayout.h"

#include <QDialog>
#include <QPixmap>

#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSplitter;

namespace qyr::graphs {

class TkzTiling : public QDialog
{
    Q_OBJECT

public:
    explicit TkzTiling(QWidget* parent = nullptr);

    // Takes a stored layout (made sound), checks its side and applies its style.
    void SetLayout(int style, int side, int percent);
    const TilingLayout& Layout() const { return layout_; }

    void StyleClick(int style);
    void SideClick(int side);
    // The splitter moved Image1 to size pixels.
    void SplitterMoved(int size);

    // The pictures: 0 this program's window, 1 the server's.
    static QPixmap AppImage(int index);

    std::array<QRadioButton*, 3> Style{};
    QRadioButton* Top = nullptr;
    QRadioButton* Left = nullptr;
    QRadioButton* Right = nullptr;
    QRadioButton* Bottom = nullptr;
    QFrame* TilingBox = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;

private:
    void ShowPictures();
    QRadioButton* SideButton(int side) const;

    TilingLayout layout_;
    bool placing_ = false;
};

// The dialog run for the main window's seam: false on Cancel, else the chosen values.
bool RunTkzTiling(QWidget* parent, int& style, int& side, int& percent);

} // namespace qyr::graphs
