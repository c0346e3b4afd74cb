#pragma once

#include "calprog/shell/StatusPanels.h"

#include <QImage>
#include <QStatusBar>

#include <functional>

namespace qyr::shell {

// The main window's status bar: eight panels painted by the program onto a canvas of their
// own, so that a panel is drawn once when its state changes and the transfer bar only adds the
// columns a new fraction covers. It takes no status tips: menu hints do not replace the panels.
// It stays enabled, so a double-click reaches the owner.
class TStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // The owner's state, read by every panel redraw (also after a resize).
    std::function<StatusBarState()> state;
    std::function<void()> onDoubleClick;

    // Redraws one panel from the state; a number outside 0..7 draws nothing.
    void DrawPanel(int panel);
    // One call of the transfer bar (see NextTransferStep).
    void DrawTransferStep(const TransferStep& step, bool verifying);

    // The panels as drawn; pixels are 0xffRRGGBB.
    const QImage& Canvas();
    // Columns the transfer bar has swapped since the bar was made.
    int TransferColumnsDrawn() const { return transferColumns_; }

    // The small image list's padlocks, by picture number (1 closed, 2 open); null for others.
    static QImage PadlockPicture(int picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void EnsureCanvas();
    // The canvas's size for the bar's width.
    QSize CanvasSize() const;
    void DrawFrame(int panel);
    void DrawIndication(const PanelLook& look);

    QImage canvas_;
    int transferColumns_ = 0;
};

} // namespace qyr::shell
