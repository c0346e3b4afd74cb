#pragma once

// A pot box knob as the set-up window shows it: a drop-down list of the channels the knob may
// drive, a drawn knob whose pointer follows the box's steps, and a lamp that lights for 100 ms
// when the knob's button is pressed. The geometry and the step arithmetic are plain functions,
// so they are checked without a window.

#include <QImage>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QLabel;
class QTimer;

namespace qyr::link {

// A knob has 24 positions of 15 degrees each; position 18 points straight up.
inline constexpr int kKnobPositions = 24;
inline constexpr int kKnobStartPosition = 18;

// position + steps, kept within 0 .. 23 either way round.
int StepKnobPosition(int position, int steps);

// Where the knob, its pointer and its button lamp lie in a picture of width x height.
struct KnobGeometry
{
    double centreX = 0;
    double centreY = 0;
    double radius = 0;
    // The pointer's far end; it starts at the centre.
    double pointerX = 0;
    double pointerY = 0;
    // The button lamp's bounding square.
    double buttonLeft = 0;
    double buttonTop = 0;
    double buttonSize = 0;
};
KnobGeometry KnobLayout(int width, int height, int position);

// What one pot-box report asks of the set-up window.
enum class PotBoxAction
{
    None,
    Press,    // both lines on: the knob's button
    StepBack, // one step anticlockwise
    StepOn,   // one step clockwise
};
struct PotBoxReport
{
    int knob = -1; // 0 .. 7; -1 for a report naming no knob
    PotBoxAction action = PotBoxAction::None;
};
// wParam names the knob (0 .. 7), lParam the lines: 1 press, 2 back, 3 on.
PotBoxReport DecodePotBoxReport(intptr_t wParam, intptr_t lParam);

class TPotBox : public QWidget
{
    Q_OBJECT

public:
    explicit TPotBox(QWidget* owner);

    // Places the list along the bottom and the picture above it, then redraws.
    void Resize();
    void Redraw();
    void DrawKnob();
    void DrawButton(bool on);
    void SetButton();
    void ChangePosition(int n);
    void timerTimer();

    int Position() const { return position_; }
    const QImage& Bitmap() const { return bitmap_; }

    QComboBox* List = nullptr;
    QLabel* Image = nullptr;
    QTimer* Timer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show();

    QImage bitmap_;
    int position_ = kKnobStartPosition;
};

} // namespace qyr::link
