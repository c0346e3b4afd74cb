/*
 * Records byte changes in steps and hands those steps back for undo and redo. AddChange and
 * AddWordChange write into the open step; when none is open, OpenStep cuts off the redo tail and
 * makes one. StepBack and StepForward close the open step, move the current index and return a
 * step, whose bytes the caller has to apply. A separate mark follows the saved image and is
 * forgotten once its step is changed or dropped.
 */
#include "calprog/model/Undo.h"

namespace qyr::model {

const UndoData* UndoVector::First()
{
    cursor = 0;
    return records.empty() ? nullptr : &records[0];
}

const UndoData* UndoVector::Next()
{
    if (cursor < records.size())
        ++cursor;
    return cursor < records.size() ? &records[cursor] : nullptr;
}

void UndoVector::Record(int kind, int item, const Stdcom& address, uint8_t before, uint8_t after)
{
    // A new key is stored with the size before the push, which is the index its record then gets.
    const auto [it, added] = positions.try_emplace(Key(item, address), records.size());
    if (!added) {
        records[it->second].after = after;
        return;
    }
    records.push_back(UndoData{before, uint8_t(kind), int32_t(item), address, after});
}

void Undo::AddChange(int kind, int item, const Stdcom& address, uint8_t before, uint8_t after)
{
    OpenStep().Record(kind, item, address, before, after);
}

void Undo::AddWordChange(int kind, int item, const Stdcom& address1, uint8_t before1,
                         uint8_t after1, const Stdcom& address2, uint8_t before2, uint8_t after2)
{
    UndoVector& step = OpenStep();
    step.Record(kind, item, address1, before1, after1);
    step.Record(kind, item, address2, before2, after2);
}

UndoVector* Undo::StepBack()
{
    if (!CanUndo())
        return nullptr;
    EndStep();
    // The post-decrement returns the step and leaves current below it: undoing step 0 leaves -1.
    return steps[std::size_t(current--)].get();
}

UndoVector* Undo::StepForward()
{
    if (!CanRedo())
        return nullptr;
    EndStep();
    return steps[std::size_t(++current)].get();
}

void Undo::ContinueStep()
{
    if (open || steps.empty() || current < 0)
        return;
    open = steps[std::size_t(current)].get();
    // Changes joining the saved image's last step take the image past it.
    if (current == clean)
        cleanKnown = false;
}

void Undo::Clear()
{
    // The image stays as it is: saved if it was, and then the mark is the start of the history.
    cleanKnown = cleanKnown && current == clean;
    clean = -1;
    open = nullptr;
    steps.clear();
    current = -1;
}

void Undo::DropRedoTail()
{
    // With current 1 and clean 3, steps 2 and up go, and the saved state with them.
    if (clean > current)
        cleanKnown = false;
    steps.resize(std::size_t(current + 1));
    current = StepCount() - 1;
}

UndoVector& Undo::OpenStep()
{
    if (open) {
        if (current == clean)
            cleanKnown = false;
        return *open;
    }
    DropRedoTail();
    steps.push_back(std::make_unique<UndoVector>());
    current = StepCount() - 1;
    open = steps.back().get();
    return *open;
}

} // namespace qyr::model
