#include "calprog/editors/TSelForm.h"

#include "platform/ui/Help.h"
#include "platform/ui/WindowSlot.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::editors {

TSelForm::TSelForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("SelForm");
    ui::SetHelpContext(*this, 1400);
    setWindowTitle("Selection Editor");
    // Dialog border with the system menu only: no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(274, 113);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName("GroupBox1");
    Label1 = new QLabel("Value :", GroupBox1);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName("Edit1");
    Label1->setBuddy(Edit1);
    auto* line = new QHBoxLayout(GroupBox1);
    line->addWidget(Label1);
    line->addWidget(Edit1, 1);

    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
}

void TSelForm::SetPrompt(const QString& prompt)
{
    setWindowTitle(prompt);
    Edit1->clear();
}

void TSelForm::SetValue(const QString& text)
{
    Edit1->setText(text);
}

QString TSelForm::Value() const
{
    return Edit1->text();
}

void TSelForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TSelForm::FormActivate()
{
    Edit1->setFocus();
    Edit1->selectAll();
}

TSelForm::~TSelForm() = default;

ui::WindowSlot<TSelForm>& SelForm()
{
    static ui::WindowSlot<TSelForm> form;
    return form;
}

} // namespace qyr::editors
