#pragma once

#include "calprog/model/Views.h"
#include "platform/ui/Owned.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace qyr::editors {

class TSelForm;
class ZelkClipbrd;

// Answers the engine's questions (EditorPrompts.h) with the selection editor SelForm() and a
// new TDutyCycleForm owned by owner, both run through ui::ExecModal. The main window calls it
// once SelForm() exists.
void InstallEditorPrompts(QWidget* owner);
// Takes the answerers away again (the main window's close).
void RemoveEditorPrompts();

// The program's clipboard grid on the system clipboard: the main window holds one from its
// creation to its close and hands it to the windows it makes. The holder enters the grid in
// the slot its owner gives and takes it out again when it goes.
class GlobalClipboardHolder
{
public:
    explicit GlobalClipboardHolder(ZelkClipbrd*& slot);
    ~GlobalClipboardHolder();
    GlobalClipboardHolder(const GlobalClipboardHolder&) = delete;
    GlobalClipboardHolder& operator=(const GlobalClipboardHolder&) = delete;

    ZelkClipbrd* Clipboard() const { return clipboard.get(); }

private:
    std::unique_ptr<ZelkClipbrd> clipboard;
    model::ViewRegistration<ZelkClipbrd> entry;
};

// The selection editor, SelForm(), made with owner (the main window), and the engine's
// questions answered by the dialogs while the holder lives.
class SelectionEditorHolder
{
public:
    explicit SelectionEditorHolder(QWidget* owner);
    ~SelectionEditorHolder();
    SelectionEditorHolder(const SelectionEditorHolder&) = delete;
    SelectionEditorHolder& operator=(const SelectionEditorHolder&) = delete;

private:
    // The owner frees its children, so the form may be gone before the holder.
    ui::Owned<TSelForm> form;
};

} // namespace qyr::editors
