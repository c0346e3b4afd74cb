#pragma once

#include "model/Views.h"

#include <QWidget>

namespace qyr::link {

// The online link window: its existence is the sign that a connection came up. For now it
// takes no command, so every write is refused and stays offline; the command queue comes later.
// It is CommsForm() from creation to destruction.
class TCommsForm : public QWidget, public model::LinkWindow
{
    Q_OBJECT

public:
    explicit TCommsForm(QWidget* owner);
    ~TCommsForm() override;

    bool SendOption(int optionIndex, int raw) override;
    bool SendTableCell(int tableIndex, int cell, int raw, int state) override;
    bool SendMapCell(int mapIndex, int x, int y, int raw, int state) override;
    bool SendCalNameChar(int position, char character) override;
    bool SendRawValue(const model::Stdcom& address, int value, int state) override;

private:
    model::ViewRegistration<model::LinkWindow> registration_;
};

} // namespace qyr::link
