#pragma once

#include "calprog/model/Stdcom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qyr::model {

// One recorded byte change of the calibration image.
struct UndoData
{
    uint8_t before; // the byte before the first change of this address in the step
    uint8_t kind;   // 0 option, 1 table, 2 map: which views to refresh after undo or redo
    int32_t item;   // index of the option, table or map that was written
    Stdcom address;
    uint8_t after; // the byte after the latest change of this address in the step
};

// One undo step: the byte changes of one user operation, in the order they were made.
class UndoVector
{
public:
    // The cursor walk used to replay a step; null when the step is empty or at its end.
    const UndoData* First();
    const UndoData* Next();

    std::size_t Count() const { return records.size(); }
    const UndoData& At(std::size_t i) const { return records[i]; }

    // Records a change; a repeated change of the same item and address only moves the
    // after-byte, so the step keeps the byte as it stood before the operation.
    void Record(int kind, int item, const Stdcom& address, uint8_t before, uint8_t after);

private:
    static uint64_t Key(int item, const Stdcom& address)
    {
        return (uint64_t(uint32_t(item)) << 13) | uint64_t(address.Address());
    }

    std::vector<UndoData> records;
    // Where each (item, address) sits in records: a whole-map operation makes a step of
    // many thousand records, and each new change must find its earlier one at once.
    std::unordered_map<uint64_t, std::size_t> positions;
    std::size_t cursor = 0;
};

// The undo history of one calibration image: an unbounded list of steps, the open step that
// new changes join, and the current step that the next undo takes back. Steps after the
// current one form the redo tail.
class Undo
{
public:
    Undo() = default;
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

    void AddChange(int kind, int item, const Stdcom& address, uint8_t before, uint8_t after);
    // The two bytes of a 16-bit value, first byte first.
    void AddWordChange(int kind, int item, const Stdcom& address1, uint8_t before1, uint8_t after1,
                       const Stdcom& address2, uint8_t before2, uint8_t after2);

    void EndStep()
    {
        open = nullptr;
        ++stepsEnded;
    }
    // How often a step was ended (EndStep, also with none open): a writer that answers late
    // tells by it whether the operation it belongs to has been closed meanwhile.
    uint64_t StepsEnded() const { return stepsEnded; }
    bool CanUndo() const { return !steps.empty() && current >= 0; }
    bool CanRedo() const { return !steps.empty() && current < StepCount() - 1; }
    // The step to take back, or null; the current index moves below it.
    UndoVector* StepBack();
    // The step to apply again, or null; it becomes the current step.
    UndoVector* StepForward();
    // Reopens the current step so that the next changes join it; nothing when every step
    // has been undone.
    void ContinueStep();
    void Clear();
    // The image as it stands now is the one saved (or opened): an undo or redo that comes back
    // here has left nothing to save. A change that bypasses the history forgets the mark.
    void MarkClean()
    {
        clean = current;
        cleanKnown = true;
    }
    void ForgetClean() { cleanKnown = false; }
    bool IsClean() const { return cleanKnown && current == clean && !open; }

    int32_t CurrentIndex() const { return current; }
    int32_t StepCount() const { return static_cast<int32_t>(steps.size()); }
    const UndoVector* Step(int32_t i) const { return steps[std::size_t(i)].get(); }
    bool HasOpenStep() const { return open != nullptr; }

private:
    void DropRedoTail();
    UndoVector& OpenStep();

    std::vector<std::unique_ptr<UndoVector>> steps;
    UndoVector* open = nullptr;
    // 32 bits, so that a long session never wraps it.
    int32_t current = -1;
    uint64_t stepsEnded = 0;
    // The step the saved image ends with (-1: before the first); known until that step is
    // changed or dropped.
    int32_t clean = -1;
    bool cleanKnown = true;
};

} // namespace qyr::model
