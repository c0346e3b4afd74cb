/*
 * Fills a dialog the caller owns with a wrapping text above one right-aligned button. The widgets
 * are children of the dialog and go with it.
 */
#include "calprog/link/NoticeDialog.h"

#include "platform/ui/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::link {

void BuildNoticeDialog(QDialog& dialog, const char* objectName, const std::string& caption,
                       const std::string& text, const std::string& button)
{
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(ui::ToQString(caption));
    auto* label = new QLabel(ui::ToQString(text), &dialog);
    label->setObjectName("InfoLabel");
    label->setWordWrap(true);
    auto* close = new QPushButton(ui::ToQString(button), &dialog);
    close->setObjectName("CloseButton");
    close->setDefault(true);
    // The button ends the dialog through reject, as Esc does, so a caller sees the same result
    // either way.
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    // The dialog must come without a layout, since Qt refuses a second one.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addLayout(buttons);
    dialog.setMinimumWidth(320);
}

} // namespace qyr::link
