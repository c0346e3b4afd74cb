#include "calprog/editors/TSelForm.h"

#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qyr::editors {

namespace {

constexpr int BaseWidth = 274;
constexpr int BaseHeight = 113;
// The icon, the close button and the margins of a title bar.
constexpr int TitleBarButtonsWidth = 110;

} // namespace

TSelForm::TSelForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("SelForm");
    ui::SetHelpContext(*this, 1400);
    setWindowTitle("Selection Editor");
    // Dialog border with the system menu only: no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(BaseWidth, BaseHeight);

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
    // The prompt says what the number means ("% of old, 100 keeps it"): shown whole over the
    // value line too, and the dialog wide enough for it in the title bar, whose font the window
    // manager picks (a bold one is allowed for).
    GroupBox1->setTitle(prompt);
    QFont bold = font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(prompt) + TitleBarButtonsWidth;
    setFixedSize(std::max(BaseWidth, needed), std::max(BaseHeight, sizeHint().height()));
    Edit1->clear();
    check = {};
}

void TSelForm::SetCheck(AnswerCheck check)
{
    this->check = std::move(check);
}

void TSelForm::accept()
{
    if (check) {
        const QPointer<TSelForm> alive(this);
        const std::optional<std::string> refusal = check(ui::FromQString(Edit1->text()));
        if (!alive)
            return;
        if (refusal) {
            os::ShowMessage(*refusal, model::MessageCaption(), os::MsgIcon::Warning);
            if (!alive)
                return;
            FormActivate();
            return;
        }
    }
    QDialog::accept();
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
