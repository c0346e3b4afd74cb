/*
 * Builds the setup dialog and keeps its widgets and the per-plot channel lists in step. The lists
 * are the working state: combo choices write a plot's main channel at index 1, and clicks in the
 * two list boxes add or remove overlays, which start at index 2. A channel is known by its
 * position in the name list, so combo indexes and rows of the available list are channel numbers.
 * Setting values from code does not run the click handlers, so Init has to run after the names,
 * lists and plot count are set to bring the widgets into line.
 */
#include "logprog/graphs/TRTSetup.h"

#include "common/components/NumberSpin.h"
#include "common/components/TypedNumber.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qyr::graphs {

TRTSetup::TRTSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TRTSetup"));
    setWindowTitle(QStringLiteral("Real Time Setup"));

    auto* lines = new QGroupBox(QStringLiteral("Number of Plots"), this);
    lines->setObjectName(QStringLiteral("GraphLines"));
    auto* linesLayout = new QHBoxLayout(lines);
    auto* linesGroup = new QButtonGroup(lines);
    // Both arrays hold three entries and the loop indexes them up to RTPlotCount, so a larger
    // RTPlotCount needs more names here.
    const char* lineNames[] = {"&One", "&Two", "T&hree"};
    const char* lineObjects[] = {"GraphLinesOne", "GraphLinesTwo", "GraphLinesThree"};
    for (int i = 0; i < RTPlotCount; ++i) {
        auto* button = new QRadioButton(QLatin1String(lineNames[i]), lines);
        button->setObjectName(QLatin1String(lineObjects[i]));
        linesGroup->addButton(button, i);
        linesLayout->addWidget(button);
        GraphLines[size_t(i)] = button;
        connect(button, &QRadioButton::clicked, this, [this] { GraphLinesClick(); });
    }
    GraphLines[0]->setChecked(true);

    auto* mains = new QGridLayout;
    for (int i = 0; i < RTPlotCount; ++i) {
        auto* label = new QLabel(QStringLiteral("Plot %1").arg(i + 1), this);
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("GChan%1").arg(i + 1));
        combo->setProperty("tag", i + 1);
        combo->setMinimumWidth(180);
        // Matches the initial choice of one plot; GraphLinesClick enables the others later.
        combo->setEnabled(i == 0);
        label->setBuddy(combo);
        mains->addWidget(label, i, 0);
        mains->addWidget(combo, i, 1);
        GChan[size_t(i)] = combo;
        // The activated signal comes only from a user's choice. Filling the combos or selecting an
        // entry in Init therefore leaves lists_ untouched.
        connect(combo, &QComboBox::activated, this,
                [this, i](int index) { GChanChange(i + 1, index); });
    }

    auto* overlays = new QGroupBox(QStringLiteral("Overlays"), this);
    overlays->setObjectName(QStringLiteral("OverlaysBox"));
    auto* plotNum = new QGroupBox(QStringLiteral("Plot Number"), overlays);
    plotNum->setObjectName(QStringLiteral("PlotNum"));
    auto* plotNumLayout = new QHBoxLayout(plotNum);
    auto* plotNumGroup = new QButtonGroup(plotNum);
    for (int i = 0; i < RTPlotCount; ++i) {
        auto* button = new QRadioButton(QStringLiteral("&%1").arg(i + 1), plotNum);
        button->setObjectName(QStringLiteral("PlotNum%1").arg(i + 1));
        plotNumGroup->addButton(button, i);
        plotNumLayout->addWidget(button);
        PlotNum[size_t(i)] = button;
        connect(button, &QRadioButton::clicked, this, [this] { PlotNumClick(); });
    }
    PlotNum[0]->setChecked(true);
    OrgChan = new QListWidget(overlays);
    OrgChan->setObjectName(QStringLiteral("OrgChan"));
    OvrChan = new QListWidget(overlays);
    OvrChan->setObjectName(QStringLiteral("OvrChan"));
    // A click makes an item current; the list is left without a current item afterwards, so
    // the next click on the same name counts again (the scripted UI chooses items that way too).
    auto clicks = [this](QListWidget* list, void (TRTSetup::*handler)(int)) {
        connect(list, &QListWidget::currentRowChanged, this, [this, list, handler](int row) {
            // Row -1 means the list has no current item, as after clearing it, and is not a
            // choice.
            if (row < 0)
                return;
            // Blocks the list's signals while the handler runs and the selection is reset. Without
            // it, removing the current overlay could make a neighbour current and call the handler
            // again, removing a second one.
            const QSignalBlocker quiet(list);
            (this->*handler)(row);
            list->setCurrentRow(-1);
        });
    };
    clicks(OrgChan, &TRTSetup::OrgChanClick);
    clicks(OvrChan, &TRTSetup::OvrChanClick);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Available"), overlays), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Overlayed"), overlays), 0, 1);
    lists->addWidget(OrgChan, 1, 0);
    lists->addWidget(OvrChan, 1, 1);
    auto* overlaysLayout = new QVBoxLayout(overlays);
    overlaysLayout->addWidget(plotNum);
    overlaysLayout->addLayout(lists);

    auto* options = new QGroupBox(QStringLiteral("Plot Options"), this);
    options->setObjectName(QStringLiteral("PlotOptions"));
    PW = new components::TNumberSpin(options);
    PW->setObjectName(QStringLiteral("PW"));
    PW->setRange(RTMinPlotWidth, RTMaxPlotWidth);
    PW->setValue(RTDefaultPlotWidth);
    auto* optionsLayout = new QHBoxLayout(options);
    auto* widthLabel = new QLabel(QStringLiteral("Plot Width/s"), options);
    widthLabel->setBuddy(PW);
    optionsLayout->addWidget(widthLabel);
    optionsLayout->addWidget(PW);
    optionsLayout->addStretch(1);

    Draw = new QPushButton(QStringLiteral("Draw"), this);
    Draw->setObjectName(QStringLiteral("Draw"));
    Draw->setDefault(true);
    Save = new QPushButton(QStringLiteral("Save"), this);
    Save->setObjectName(QStringLiteral("Save"));
    // Both keep the settings; the caller stores them either way.
    connect(Draw, &QPushButton::clicked, this, &TRTSetup::AcceptTyped);
    connect(Save, &QPushButton::clicked, this, &TRTSetup::AcceptTyped);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Draw);
    buttons->addWidget(Save);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lines);
    layout->addLayout(mains);
    layout->addWidget(overlays);
    layout->addWidget(options);
    layout->addLayout(buttons);
}

// Names go into the combos and OrgChan in the same order, which makes one number valid in both.
// Clearing first lets this be called again without duplicates. The overlay list is not rebuilt
// here; PlotNumClick does that from lists_.
void TRTSetup::SetChannelNames(const std::vector<std::string>& names)
{
    for (QComboBox* combo : GChan)
        combo->clear();
    OrgChan->clear();
    for (const std::string& name : names) {
        const QString text = ui::ToQString(name);
        for (QComboBox* combo : GChan)
            combo->addItem(text);
        OrgChan->addItem(text);
    }
}

// Out-of-range values are clamped: with three plots, 5 selects index 2 and -1 selects index 0. The
// main channel combos are not enabled or disabled until GraphLinesClick runs.
void TRTSetup::SetGraphLines(int index)
{
    GraphLines[size_t(std::clamp(index, 0, RTPlotCount - 1))]->setChecked(true);
}

int TRTSetup::GraphLinesIndex() const
{
    for (int i = 0; i < RTPlotCount; ++i)
        if (GraphLines[size_t(i)]->isChecked())
            return i;
    return 0;
}

void TRTSetup::SetPlotWidth(int seconds)
{
    PW->setValue(seconds);
}

void TRTSetup::AcceptTyped()
{
    // The width as typed, or why not: never the width before a key the box could not take.
    const components::TypedNumber width = components::ReadTypedNumber(*PW);
    if (width.value) {
        // Stores the typed number in the box before closing, because PlotWidth reads the box's
        // value after the dialog ends.
        PW->setValue(int(*width.value));
        accept();
        return;
    }
    // The message box can process events during which the dialog may be destroyed, so the members
    // are touched again only if the pointer is still set.
    const QPointer<TRTSetup> self(this);
    os::ShowMessage("Plot Width: " + width.why, "Real Time Setup", os::MsgIcon::Warning);
    if (!self)
        return;
    PW->setFocus();
    PW->selectAll();
}

int TRTSetup::PlotWidth() const
{
    return PW->value();
}

int TRTSetup::SelectedPlot() const
{
    for (int i = 0; i < RTPlotCount; ++i)
        if (PlotNum[size_t(i)]->isChecked())
            return i;
    return 0;
}

void TRTSetup::Init()
{
    GraphLinesClick();
    for (int i = 0; i < RTPlotCount; ++i) {
        const int32_t main = lists_[size_t(i)][1];
        // A main channel outside the name list shows as a blank combo, but the number in lists_
        // stays until the user picks another.
        GChan[size_t(i)]->setCurrentIndex(main >= 0 && main < GChan[size_t(i)]->count() ? main
                                                                                        : -1);
    }
    PlotNum[0]->setChecked(true);
    PlotNumClick();
}

// Only enables or disables the combos. With index 1, plots is 2, so the second combo is enabled
// and the third disabled; a disabled plot keeps its channel and overlays in lists_.
void TRTSetup::GraphLinesClick()
{
    const int plots = GraphLinesIndex() + 1;
    GChan[0]->setEnabled(true);
    GChan[1]->setEnabled(plots >= 2);
    GChan[2]->setEnabled(plots >= 3);
}

// The tag counts plots from 1 while lists_ counts from 0, so tag 2 writes lists_[1][1]. A negative
// index means no entry and is ignored.
void TRTSetup::GChanChange(int tag, int index)
{
    if (tag < 1 || tag > RTPlotCount || index < 0)
        return;
    lists_[size_t(tag - 1)][1] = index;
}

void TRTSetup::PlotNumClick()
{
    const RTChannelList& list = lists_[size_t(SelectedPlot())];
    OvrChan->clear();
    for (int k = 0; k < RTOverlayCount(list); ++k) {
        const int32_t channel = list[size_t(2 + k)];
        QListWidgetItem* name = OrgChan->item(channel);
        // A channel with no name still gets a row. Row k must stay overlay k, since OvrChanClick
        // passes the row straight to RTRemoveOverlay.
        OvrChan->addItem(name ? name->text() : QStringLiteral("?"));
    }
    OrgChan->setEnabled(RTCanAddOverlay(list));
}

void TRTSetup::OrgChanClick(int row)
{
    RTChannelList& list = lists_[size_t(SelectedPlot())];
    // The model is changed first, and the visible list follows only if it accepted the channel; a
    // refusal just beeps.
    if (row < 0 || row >= OrgChan->count() || !RTAddOverlay(list, row)) {
        QApplication::beep();
        return;
    }
    OvrChan->addItem(OrgChan->item(row)->text());
    if (!RTCanAddOverlay(list))
        OrgChan->setEnabled(false);
}

void TRTSetup::OvrChanClick(int row)
{
    RTChannelList& list = lists_[size_t(SelectedPlot())];
    if (!RTRemoveOverlay(list, row))
        return;
    // takeItem hands ownership of the item to the caller, so it must be deleted here. The rows
    // below move up with it, and OrgChan is enabled again if the list now has room.
    delete OvrChan->takeItem(row);
    OrgChan->setEnabled(RTCanAddOverlay(list));
}

} // namespace qyr::graphs
