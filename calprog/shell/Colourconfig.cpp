/*
 * Shows the view's colours as clickable swatches and edits them in the ViewColourSet passed in. A
 * tag from 0 to 11 ties everything together: it numbers the swatch and its label, travels with
 * them as a property, and is turned into a colour index by ColourOfTag. A press on either widget
 * reaches eventFilter, which leads to ChooseColour; that writes the new colour into the set and
 * repaints through FormShow. The set is held by reference, so it must outlive the dialog, and
 * choices and resets land in it at once, before OK or Cancel is pressed.
 */
#include "calprog/shell/Colourconfig.h"

#include "platform/ui/Colour.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"

#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qyr::shell {

namespace {

// One swatch line of a group box. The tag need not follow the line's position: "3D Grid" is the
// fourth line of its group but has tag 10.
struct Row
{
    const char* caption;
    int tag;
};
// Together the two tables must give each tag below SwatchCount exactly once, because FormShow uses
// the widgets of all of them.
constexpr Row GraphRows[] = {
    {"Paper", 0}, {"Grid", 1}, {"Text", 2}, {"3D Grid", 10}, {"3D Fill", 11}};
constexpr Row StateRows[] = {{"Unchanged", 3},  {"Changed", 4}, {"Calibrated", 5},
                             {"Calculated", 6}, {"Pasted", 7},  {"Optimised", 8},
                             {"Undone", 9}};

constexpr QSize SwatchSize(96, 22);

} // namespace

// Maps a tag to its colour by position in the table, so the entries must stay in tag order: tag 3
// gives Unchanged and tag 10 gives Grid3D. The tag is not checked here; FormShow loops within the
// range and ChooseColour tests it first.
ViewColourSet::Index TColorConfig::ColourOfTag(int tag)
{
    static constexpr ViewColourSet::Index indexes[SwatchCount] = {
        ViewColourSet::Paper,      ViewColourSet::Grid,    ViewColourSet::Text,
        ViewColourSet::Unchanged,  ViewColourSet::Changed, ViewColourSet::Calibrated,
        ViewColourSet::Calculated, ViewColourSet::Pasted,  ViewColourSet::Optimised,
        ViewColourSet::Undone,     ViewColourSet::Grid3D,  ViewColourSet::Fill3D,
    };
    return indexes[tag];
}

TColorConfig::TColorConfig(QWidget* owner, ViewColourSet& colours)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), colours_(colours)
{
    setObjectName("ColorConfig");
    ui::SetHelpContext(*this, 400);
    setWindowTitle("Configure Colours");

    auto makeGroup = [this](const char* title, const auto& rows) {
        auto* group = new QGroupBox(title, this);
        auto* grid = new QGridLayout(group);
        int line = 0;
        for (const Row& row : rows) {
            auto* name = new QLabel(row.caption, group);
            auto* shape = new QLabel(group);
            shape->setObjectName(QStringLiteral("Shape%1").arg(row.tag));
            shape->setFixedSize(SwatchSize);
            shape->setFrameShape(QFrame::Box);
            // A label does not paint its palette's Window colour unless this is set, and that
            // colour is what makes the swatch.
            shape->setAutoFillBackground(true);
            shape->setProperty("Tag", row.tag);
            shape->setCursor(Qt::PointingHandCursor);
            // A child of the swatch, outside any layout, so it is sized and centred by hand;
            // adjustSize must come first because the position depends on its width. A label 50
            // wide starts at (96 - 50) / 2 = 23.
            auto* change = new QLabel("Change", shape);
            change->setObjectName(QStringLiteral("ChangeLabel%1").arg(row.tag));
            change->setAutoFillBackground(true);
            change->setProperty("Tag", row.tag);
            change->adjustSize();
            change->move((SwatchSize.width() - change->width()) / 2,
                         (SwatchSize.height() - change->height()) / 2);
            // Plain labels have no click signal, so the dialog watches the mouse presses of both.
            shape->installEventFilter(this);
            change->installEventFilter(this);
            Shapes[row.tag] = shape;
            ChangeLabels[row.tag] = change;
            grid->addWidget(name, line, 0);
            grid->addWidget(shape, line, 1);
            ++line;
        }
        // The empty line below the last one takes the spare height, which keeps the five graph
        // rows at the top beside the seven state rows.
        grid->setRowStretch(line, 1);
        return group;
    };
    auto* groups = new QHBoxLayout;
    groups->addWidget(makeGroup("Graph Colors", GraphRows), 0);
    groups->addWidget(makeGroup("State Colors", StateRows), 0);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    ResetBtn = new QPushButton("Reset", this);
    ResetBtn->setObjectName("ResetBtn");
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ResetBtn, &QPushButton::clicked, this, &TColorConfig::ResetBtnClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ResetBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FormShow();
}

void TColorConfig::showEvent(QShowEvent* event)
{
    // Repainted at each showing, since the caller's set may have changed since the last one.
    FormShow();
    QDialog::showEvent(event);
}

void TColorConfig::FormShow()
{
    for (int tag = 0; tag < SwatchCount; ++tag) {
        const uint32_t colour = colours_[ColourOfTag(tag)];
        QPalette swatch = Shapes[tag]->palette();
        swatch.setColor(QPalette::Window, ui::BgrColour(colour));
        Shapes[tag]->setPalette(swatch);
        // The inverse colour keeps the label readable on any swatch.
        QPalette label = ChangeLabels[tag]->palette();
        label.setColor(QPalette::Window, ui::BgrColour(colour));
        // Flips all 24 colour bits: 0x0000FF becomes 0xFFFF00.
        label.setColor(QPalette::WindowText, ui::BgrColour(colour ^ 0xFFFFFF));
        ChangeLabels[tag]->setPalette(label);
    }
}

bool TColorConfig::eventFilter(QObject* watched, QEvent* event)
{
    const QVariant tag = watched->property("Tag");
    // Events other than a left press on a tagged widget take the normal path.
    if (!tag.isValid() || event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QDialog::eventFilter(watched, event);
    if (qobject_cast<QLabel*>(watched) == Shapes[tag.toInt()])
        PaperShapeMouseDown(tag.toInt());
    else
        PaperLabelClick(tag.toInt());
    // Ends the press here. Otherwise one on the label would pass on to the swatch below it and
    // open the chooser a second time.
    return true;
}

void TColorConfig::PaperShapeMouseDown(int tag)
{
    ChooseColour(tag);
}

void TColorConfig::PaperLabelClick(int tag)
{
    ChooseColour(tag);
}

void TColorConfig::ChooseColour(int tag)
{
    if (tag < 0 || tag >= SwatchCount)
        return;
    const ViewColourSet::Index index = ColourOfTag(tag);
    // Made for each choice: while this form is answered, no other dialog's buttons are in it.
    QColorDialog chooser(this);
    chooser.setObjectName("ColorDialog1");
    chooser.setOption(QColorDialog::DontUseNativeDialog);
    chooser.setCurrentColor(ui::BgrColour(colours_[index]));
    QPointer<TColorConfig> self(this);
    const int result = ui::ExecModal(chooser);
    // Unless the choice was confirmed, the set and the swatches stay as they were.
    if (!self || result != ui::mrOk)
        return;
    colours_[index] = ui::BgrValue(chooser.currentColor());
    FormShow();
}

void TColorConfig::ResetBtnClick()
{
    // Replaces the whole colour array, not just the swatch chosen last, and asks no confirmation.
    colours_.colour = ViewColourSet::Defaults();
    FormShow();
}

} // namespace qyr::shell
