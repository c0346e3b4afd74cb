/*
 * Runs the dialog that chooses how many plots a graph shows and the first channel of each. Picks
 * in the combo boxes go through ChannelChosen into plots_, a working copy, while original_ keeps
 * the lists as they came in. The overlay editor works on the same plots_, and its OK replaces them
 * and refills the boxes. Every way of closing ends in done, which on anything but OK works out the
 * file uses that lead from plots_ back to original_ and applies them.
 */
#include "logprog/graphs/TGraphSetup.h"

#include "logprog/graphs/TOverlayEd.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qyr::graphs {

// original_ is declared before plots_, so it is copied before the parameter is moved from.
// Swapping the two members would leave original_ a copy of an emptied list.
TGraphSetup::TGraphSetup(logmodel::DataFileLookup& files, int32_t session, PlotLists plots,
                         int32_t numLines, QWidget* parent)
    : QDialog(parent), files_(files), session_(session), original_(plots), plots_(std::move(plots))
{
    setObjectName(QStringLiteral("TGraphSetup"));
    setWindowTitle(QStringLiteral("Graph Setup"));

    auto* group = new QGroupBox(QStringLiteral("Number of Plots"), this);
    group->setObjectName(QStringLiteral("GraphLines"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* exclusive = new QButtonGroup(group);
    const char* names[] = {"One", "Two", "Three"};
    for (int i = 0; i < PlotCount; ++i) {
        auto* button = new QRadioButton(QLatin1String(names[i]), group);
        button->setObjectName(QStringLiteral("GraphLines") + QLatin1String(names[i]));
        exclusive->addButton(button, i);
        groupLayout->addWidget(button);
        lines_[size_t(i)] = button;
    }

    auto* channels = new QGridLayout;
    for (int i = 0; i < PlotCount; ++i) {
        auto* label = new QLabel(QStringLiteral("Plot %1").arg(i + 1), this);
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("GChan%1").arg(i + 1));
        combo->setMinimumWidth(180);
        label->setBuddy(combo);
        channels->addWidget(label, i, 0);
        channels->addWidget(combo, i, 1);
        combos_[size_t(i)] = combo;
        // activated comes only from the user's own choice, so the setCurrentIndex calls in
        // FillChannels neither change a plot list nor raise the number of plots.
        connect(combo, &QComboBox::activated, this, [this, i](int index) {
            if (i == 0)
                GChan1Change(index);
            else if (i == 1)
                GChan2Change(index);
            else
                GChan3Change(index);
        });
    }

    overlay_ = new QPushButton(QStringLiteral("&Overlays"), this);
    overlay_->setObjectName(QStringLiteral("Overlay1"));
    connect(overlay_, &QPushButton::clicked, this, [this] { Overlay1Click(); });
    auto* draw = new QPushButton(QStringLiteral("OK"), this);
    draw->setObjectName(QStringLiteral("Draw"));
    draw->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    connect(draw, &QPushButton::clicked, this, [this] { DrawClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(overlay_);
    buttons->addStretch();
    buttons->addWidget(draw);
    buttons->addWidget(cancel);
    auto* top = new QHBoxLayout;
    top->addWidget(group);
    top->addLayout(channels, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    SetNumLines(numLines);
    FillChannels();
}

void TGraphSetup::FillChannels()
{
    channels_.clear();
    logmodel::TDA* tda = nullptr;
    if (files_.GetDataAccess(session_, tda) && tda)
        logmodel::FillChannelList(*tda, channels_, 0, session_);
    for (int p = 0; p < PlotCount; ++p) {
        QComboBox* combo = combos_[size_t(p)];
        combo->clear();
        for (const auto& [name, index] : channels_)
            combo->addItem(ui::ToQString(name), index);
        const auto& plot = plots_[size_t(p)];
        // An empty plot, a missing entry or a channel the list does not offer gives -1, which
        // leaves the box blank instead of showing a channel the plot does not have.
        const int found = plot.empty() || plot[0].Missing() ? -1 : combo->findData(plot[0].Channel);
        combo->setCurrentIndex(found);
    }
}

void TGraphSetup::ChannelChosen(int plot, int index)
{
    if (index < 0 || index >= int(channels_.size()))
        return;
    // Only the first entry is replaced; overlays behind it stay.
    auto& entries = plots_[size_t(plot)];
    const PlotEntry chosen{session_, channels_[size_t(index)].second};
    if (entries.empty())
        entries.push_back(chosen);
    else
        entries[0] = chosen;
}

void TGraphSetup::GChan1Change(int index)
{
    ChannelChosen(0, index);
}

void TGraphSetup::GChan2Change(int index)
{
    ChannelChosen(1, index);
    // Choosing a channel for the second plot makes sure that plot is shown: one plot becomes two,
    // three stay three.
    SetNumLines(std::max(NumLines(), 2));
}

void TGraphSetup::GChan3Change(int index)
{
    ChannelChosen(2, index);
    SetNumLines(3);
}

void TGraphSetup::Overlay1Click()
{
    TOverlayEd editor(files_, logmodel::OpenSessionList(), session_, plots_, this);
    if (ui::ExecModal(editor) != ui::mrOk)
        return;
    plots_ = editor.Plots();
    // The editor may have changed a plot's first entry, so the boxes are set anew from the lists
    // taken.
    FillChannels();
}

void TGraphSetup::done(int result)
{
    // The overlay editor took and gave back file uses for lists the graph will not take.
    if (result != QDialog::Accepted) {
        // An edit that starts at the current lists and is set to the original ones yields the uses
        // to apply. Escape and the window's close button arrive here too, through QDialog's
        // reject.
        OverlayEdit back(session_, plots_);
        back.SetPlotLists(original_);
        ApplyOverlayUses(files_, back.UsesOnOk());
    }
    QDialog::done(result);
}

void TGraphSetup::DrawClick()
{
    // A file with nothing to plot would leave the graph drawing nothing at all.
    if (channels_.empty()) {
        logmodel::ErrorBox("This data file has no channels to plot.");
        return;
    }
    done(QDialog::Accepted);
}

void TGraphSetup::CancelClick()
{
    done(QDialog::Rejected);
}

int32_t TGraphSetup::NumLines() const
{
    for (int i = 0; i < PlotCount; ++i) {
        if (lines_[size_t(i)]->isChecked())
            return i + 1;
    }
    return 1;
}

void TGraphSetup::SetNumLines(int32_t lines)
{
    // A count outside 1 to PlotCount falls back to one plot: 0 or 4 both check the first button.
    const int32_t index = lines >= 1 && lines <= PlotCount ? lines - 1 : 0;
    lines_[size_t(index)]->setChecked(true);
}

} // namespace qyr::graphs
