#pragma once

#include "common/components/DrawGrid.h"

#include <QPointer>

class QKeyEvent;

namespace qyr::components {

// A drawn grid hosting one editor (ActiveControl) over its current cell. It reports every
// accepted change of the current cell once through OnNewSelection, so the form moves the
// editor to the new cell, and hands typed keys to the form through OnFocusControl, so the
// form focuses the editor and passes it the key.
class TControlGrid : public TDrawGrid
{
    Q_OBJECT

public:
    explicit TControlGrid(QWidget* parent = nullptr);

    QWidget* ActiveControl() const { return activeControl; }
    // Hides the previous editor and shows this one over the current cell; the editor must be a
    // child widget (of the grid's form). Setting the grid itself changes nothing more; a
    // control that cannot be placed leaves no editor.
    void SetActiveControl(QWidget* control);
    // Moves the editor over the current cell again, as it stands now (after columns changed);
    // its focus and visibility stay as they are.
    void PlaceActiveControl();

    // Sizes the grid so that every cell shows without scrolling.
    void DoAutoSize();

signals:
    void OnNewSelection();
    // The key the grid did not use; the form may hand it to the editor.
    void OnFocusControl(QKeyEvent* key);

protected:
    virtual void NewSelection();
    virtual void FocusControl(QKeyEvent* key);

    bool SelectCell(int col, int row) override;
    void TopLeftChanged() override;
    bool DoMouseWheelDown() override;
    bool DoMouseWheelUp() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> activeControl;
    bool buttonHeld = false;
    bool selectionAccepted = false;
};

} // namespace qyr::components
