/*
 * A modal notes editor whose memo outlives the dialog's closing, so the caller can read NotesText
 * however it ended. The constructor reads the check box's stored state, and CloseButtonClick is
 * the one place that writes it back. Key presses on the memo pass through eventFilter to
 * NotesKeyDown before the memo sees them.
 */
#include "calprog/logging/TNotes.h"

#include "calprog/model/RegFunc.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::logging {

namespace RegLayout = model::RegLayout;

TNotes::TNotes(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Notes");
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(408, 397);
    Notes = new QPlainTextEdit(this);
    Notes->setObjectName("Notes");
    Notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Notes->installEventFilter(this);
    OpenLogBox = new QCheckBox("Open log file", this);
    CloseButton = new QPushButton("Close", this);
    CloseButton->setDefault(true);
    auto* strip = new QHBoxLayout;
    strip->addWidget(OpenLogBox);
    strip->addStretch();
    strip->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Notes, 1);
    layout->addLayout(strip);
    connect(CloseButton, &QPushButton::clicked, this, &TNotes::CloseButtonClick);

    bool open = false;
    try {
        model::RegFunc(model::BaseKey)
            .ReadWriteBool(RegLayout::Defaults, RegLayout::OpenLogOnSave, false, &open);
    } catch (const model::ERegistryException&) {
        // Without a readable store the box starts clear.
    }
    OpenLogBox->setChecked(open);
    Notes->setFocus();
}

std::string TNotes::NotesText() const
{
    // The cut is made in QString units before the conversion: of 70000, the first 65535 are kept.
    return ui::FromQString(Notes->toPlainText().left(MaxNotes));
}

bool TNotes::NotesKeyDown(int key)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Any earlier key, even an arrow or Shift, sets keyed_, after which Enter is a line break in
    // the memo. Closing this way leaves the check box's choice unstored.
    if (enter && !keyed_) {
        done(QDialog::Rejected);
        return true;
    }
    keyed_ = true;
    return false;
}

void TNotes::CloseButtonClick()
{
    bool open = OpenLogBox->isChecked();
    try {
        // The same call reads or writes; true selects writing, which is why a plain bool is passed
        // by address.
        model::RegFunc(model::BaseKey)
            .ReadWriteBool(RegLayout::Defaults, RegLayout::OpenLogOnSave, true, &open);
    } catch (const model::ERegistryException&) {
        // The choice is lost; the notes are not.
    }
    done(QDialog::Accepted);
}

bool TNotes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Notes && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (NotesKeyDown(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qyr::logging
