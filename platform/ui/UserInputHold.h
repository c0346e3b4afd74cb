#pragma once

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
    // What a hold does with the keys typed meanwhile.
    enum class Keys
    {
        Dropped,
        // Kept, and given in their order to the widgets they were typed into once the last
        // hold has ended and the waiting command has returned: a wait for the link must not
        // lose what a typist typed ahead (a step or a digit), only hold it back.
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
};

} // namespace qyr::ui
