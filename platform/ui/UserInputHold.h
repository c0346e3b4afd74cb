#pragma once

#include <functional>

class QWidget;

namespace qyr::ui {

// While one is alive, no click, key, wheel or close request reaches the program's windows:
// for a command that waits for the link or pumps events to show progress, so that nothing
// the user does meanwhile re-enters it half-done. Timers, posted link messages and painting
// go on. A modal box or form that comes up during the hold (a question of the waiting
// command) takes input as usual. Holds nest.
class UserInputHold
{
public:
    // What a hold does with the keys and clicks given meanwhile.
    enum class Keys
    {
        Dropped,
        // Kept, keys and clicks in one line in the order given, and handed on as the window
        // system hands them (a key to the widget that has the focus then, a click to the widget
        // under it) once the last hold has ended and the waiting command has returned: a wait
        // for the link must not lose what a typist typed ahead (a step, a digit, a click on the
        // next cell), only hold it back. A held key's repeats are not kept: a key held through
        // a wait steps no further than it would have without it.
        KeptForAfter,
    };
    // owner: the window whose close requests are refused while held (the waiting command's
    // window); may be null.
    explicit UserInputHold(QWidget* owner, Keys keys = Keys::Dropped);
    ~UserInputHold();
    UserInputHold(const UserInputHold&) = delete;
    UserInputHold& operator=(const UserInputHold&) = delete;

    // Whether any hold is alive.
    static bool Active();

    // How many keys and clicks (presses and releases each) are kept at most: the rest typed
    // before the kept ones are handed on are refused, every key and click alike, so that no
    // key lands where a refused click would have moved it from.
    static constexpr int kMaxKept = 400;
    // Told, once the kept ones have been handed on, how many key presses and clicks were
    // refused; without one the refusal only beeps.
    static void SetRefusedNotice(std::function<void(int refused)> notice);
};

} // namespace qyr::ui
