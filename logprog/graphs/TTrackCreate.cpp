/*
 * Runs a dialog that builds a track from one session's logged channels, previews it, and lets its
 * segments be edited and saved. InitFromData loads the channel lists and starting limits,
 * RunWizard may then replace the choices, and showing the window marks the settings ready and
 * makes the first build. Handlers for the track's settings write to model_.settings and call
 * Recompute, which rebuilds and redraws. Segment edits change model_.track directly and only
 * redraw. Values put into controls by code are guarded with signal blockers or flags so that they
 * do not come back as user edits.
 */
#include "logprog/graphs/TTrackCreate.h"

#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TCustomMM.h"
#include "logprog/graphs/TTrackWizard.h"
#include "logprog/graphs/TrackProcs.h"

#include "common/components/ControlGrid.h"
#include "common/components/EditorKey.h"
#include "common/components/NumberSpin.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/LogMessages.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qyr::graphs {

namespace {

// Columns of the segments grid. Row 0 holds the headers, so a grid row from 1 up is also the index
// into the track's Segments.
constexpr int NumberCol = 0, NameCol = 1, StartCol = 2;

// Each button's id is its position in the list. Callers cast these ids to and from enum values, so
// the order of the buttons must match the enums. The list must not be empty, since button 0 is
// checked without a test.
QButtonGroup* Radios(QGroupBox* box, const std::vector<std::pair<const char*, QString>>& buttons)
{
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QRadioButton(buttons[i].second, box);
        button->setObjectName(QLatin1String(buttons[i].first));
        group->addButton(button, int(i));
        layout->addWidget(button);
    }
    group->button(0)->setChecked(true);
    return group;
}

// A spin box of plain whole numbers: a spin whose range reaches 1000 would read "2,5" as 25 (a
// group separator), which is not what was typed.
class DigitsSpin : public components::TNumberSpin
{
public:
    using TNumberSpin::TNumberSpin;

protected:
    // Text with any character other than digits and a leading sign is kept as Intermediate, so it
    // stays in the box but is not a value. "1,500" stops at the comma; "-5" goes on to the base
    // class for its range check.
    QValidator::State validate(QString& text, int& pos) const override
    {
        for (int i = 0; i < text.size(); ++i)
            if (!text[i].isDigit() && !(i == 0 && (text[i] == '-' || text[i] == '+')))
                return QValidator::Intermediate;
        return TNumberSpin::validate(text, pos);
    }
};

// The spins act on each value taken: a text typed is taken whole when the spin is left (Return,
// Tab, a click) and its arrows step at once. A text that is no value of the range stays as typed
// (TNumberSpin) for the window to refuse with the reason; its digits on the way ("1" and "15" of
// "1500") are never taken.
QSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* spin = new DigitsSpin(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setKeyboardTracking(false);
    // The range comes before the value because setValue clamps to the range in force: a new spin
    // box ends at 99, so a starting value of 100 would otherwise become 99.
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// Moves a radio choice from code without signals from the group. An id that has no button leaves
// the current choice alone.
void Check(QButtonGroup* group, int id)
{
    if (QAbstractButton* button = group->button(id)) {
        const QSignalBlocker blocker(group);
        button->setChecked(true);
    }
}

// Milliseconds as seconds with three decimals, so no millisecond is lost in the text: 12345 gives
// "12.345".
QString Seconds(int32_t ms)
{
    return QString::number(ms / 1000.0, 'f', 3);
}

} // namespace

// Keeps a reference to files, which must outlive the window. The channel lists stay empty until
// InitFromData is called.
TTrackCreate::TTrackCreate(logmodel::DataFileLookup& files, int32_t session, int32_t zoomStart,
                           int32_t zoomEnd, QWidget* parent)
    : QDialog(parent), files_(files), session_(session),
      preview_(TrackPreviewWidth, TrackPreviewHeight, QImage::Format_RGB32)
{
    setObjectName(QStringLiteral("TrackCreate"));
    setWindowTitle(QStringLiteral("Create Track"));
    // Open is also the first radio button of its group, the one Radios checks, so the control and
    // the model start out agreeing.
    model_.settings.input.type = TrackType::Open;
    model_.settings.zoomStart = zoomStart;
    model_.settings.zoomEnd = zoomEnd;
    // The run time must be set before the pages are made, because MakeCircuitPage takes the upper
    // limit of its time boxes from it.
    model_.settings.runTime = files_.GetRunTime(session_);
    // A new QImage has undefined contents; the fill gives the label a blank picture until the
    // first build.
    preview_.fill(Qt::white);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    // Created before the pages because MakeSegmentsPage connects to its currentChanged signal.
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(MakeCircuitPage(), QStringLiteral("Circuit"));
    PageControl->addTab(MakeSegmentsPage(), QStringLiteral("Segments"));
    PageControl->addTab(MakeSensorPage(), QStringLiteral("Sensor"));
    left->addWidget(PageControl);
    left->addWidget(MakeTuning());
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    Preview = new QLabel(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setFixedSize(TrackPreviewWidth, TrackPreviewHeight);
    Preview->setFrameShape(QFrame::Box);
    right->addWidget(Preview);
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CloseBtn);
    right->addLayout(buttons);
    layout->addLayout(right);
    connect(SaveBtn, &QPushButton::clicked, this, &TTrackCreate::SaveClick);
    // "Close" ends the window with OK: the main window takes the track.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    Preview->setPixmap(QPixmap::fromImage(preview_));
}

// Makes the track type, the source of the limits and the inputs each source needs.
// EnableLimitControls later decides which of those inputs can be used.
QWidget* TTrackCreate::MakeCircuitPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* typeBox = new QGroupBox(QStringLiteral("Track Type"), page);
    TrackType = Radios(typeBox, {{"OpenTrack", QStringLiteral("Open Track")},
                                 {"Circuit", QStringLiteral("Circuit")}});
    auto* limitBox = new QGroupBox(QStringLiteral("Get Track Limits From"), page);
    GetTLFrom = Radios(limitBox, {{"LapMarkers", QStringLiteral("Lap Markers")},
                                  {"AbsoluteTime", QStringLiteral("Absolute Time")},
                                  {"ZoomRange", QStringLiteral("Current Zoom Range")}});
    auto* timeBox = new QGroupBox(QStringLiteral("Absolute Time"), page);
    auto* timeGrid = new QGridLayout(timeBox);
    // Both time boxes work in seconds from 0 to the run time, so a run of 90000 ms allows up to
    // 90. ShowLimits sets the maximum again whenever it rewrites the boxes.
    const auto timeEdit = [&](const char* name, const QString& label, int row) {
        auto* edit = new components::TVEdit(timeBox);
        edit->setObjectName(QLatin1String(name));
        edit->SetEditType(components::etFloat);
        edit->SetMin(0);
        edit->SetMax(model_.settings.runTime / 1000.0);
        edit->SetImposeLimits(true);
        // Read as typed when left (LSTEditChange): "12,5" or "1.2.3" is refused, not taken as 12
        // or as the box's minimum.
        edit->SetKeepsTypedText(true);
        timeGrid->addWidget(new QLabel(label, timeBox), row, 0);
        timeGrid->addWidget(edit, row, 1);
        return edit;
    };
    LSTEdit = timeEdit("LSTEdit", QStringLiteral("Start"), 0);
    LSEEdit = timeEdit("LSEEdit", QStringLiteral("End"), 1);
    auto* lapBox = new QGroupBox(QStringLiteral("Lap Markers"), page);
    auto* lapGrid = new QGridLayout(lapBox);
    // The range is only 0 to 0 here; InitFromData widens it once the number of laps is known.
    LSBSel = Spin(lapBox, "LSBSel", 0, 0, 0);
    LNumSel = Spin(lapBox, "LNumSel", 1, 100, 1);
    SkipBeacSel = Spin(lapBox, "SkipBeacSel", 0, 100, 0);
    lapGrid->addWidget(new QLabel(QStringLiteral("Lap Start Beacon"), lapBox), 0, 0);
    lapGrid->addWidget(LSBSel, 0, 1);
    lapGrid->addWidget(new QLabel(QStringLiteral("Lap Number"), lapBox), 1, 0);
    lapGrid->addWidget(LNumSel, 1, 1);
    lapGrid->addWidget(new QLabel(QStringLiteral("Skip"), lapBox), 2, 0);
    lapGrid->addWidget(SkipBeacSel, 2, 1);
    lapGrid->addWidget(new QLabel(QStringLiteral("Beacons"), lapBox), 2, 2);
    grid->addWidget(typeBox, 0, 0);
    grid->addWidget(limitBox, 1, 0);
    grid->addWidget(timeBox, 0, 1);
    grid->addWidget(lapBox, 1, 1);

    // idClicked reports clicks by the user only, so a button checked through Check does not run
    // these handlers.
    connect(TrackType, &QButtonGroup::idClicked, this, &TTrackCreate::TrackTypeClick);
    connect(GetTLFrom, &QButtonGroup::idClicked, this, &TTrackCreate::GetTLFromClick);
    connect(LNumSel, &QSpinBox::valueChanged, this, &TTrackCreate::LNumSelChange);
    // Leaving a spin reaches RefuseSpinText through editingFinished, while Return reaches it
    // through the event filter, which takes the key before the spin sees it.
    for (QSpinBox* spin : {LSBSel, LNumSel, SkipBeacSel}) {
        spin->installEventFilter(this);
        connect(spin, &QSpinBox::editingFinished, this, [this, spin] { RefuseSpinText(spin); });
    }
    connect(LSTEdit, &QLineEdit::editingFinished, this, &TTrackCreate::LSTEditChange);
    connect(LSEEdit, &QLineEdit::editingFinished, this, &TTrackCreate::LSEEditChange);
    LSTEdit->installEventFilter(this);
    LSEEdit->installEventFilter(this);
    return page;
}

// Makes the segments grid and its two cell editors. The editors start hidden;
// SegmentsGridNewSelection gives the one for the selected column to the grid as its active
// control.
QWidget* TTrackCreate::MakeSegmentsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    CircLength = new QLabel(QStringLiteral("Circuit Length = 0m"), page);
    CircLength->setObjectName(QStringLiteral("CircLength"));
    layout->addWidget(CircLength);
    auto* gridArea = new QWidget(page);
    auto* gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    SegmentsGrid = new components::TControlGrid(gridArea);
    SegmentsGrid->setObjectName(QStringLiteral("SegmentsGrid"));
    SegmentsGrid->SetColCount(3);
    SegmentsGrid->SetFixedCols(0);
    SegmentsGrid->SetFixedRows(1);
    SegmentsGrid->SetDefaultRowHeight(18);
    SegmentsGrid->SetColWidth(NumberCol, 30);
    SegmentsGrid->SetColWidth(NameCol, 120);
    SegmentsGrid->SetColWidth(StartCol, 124);
    SegmentsGrid->SetRowCount(2);
    SegmentsGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SegmentsGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The first three numbers repeat the column widths set above and must change with them: the
    // horizontal scroll bar is off, so a narrower grid would cut off the last column.
    SegmentsGrid->setMinimumWidth(30 + 120 + 124 + 24);
    gridLayout->addWidget(SegmentsGrid);
    SegName = new QLineEdit(gridArea);
    SegName->setObjectName(QStringLiteral("SegName"));
    SegName->hide();
    SegStart = new QLineEdit(gridArea);
    SegStart->setObjectName(QStringLiteral("SegStart"));
    SegStart->hide();
    layout->addWidget(gridArea, 1);
    auto* buttons = new QHBoxLayout;
    InsertBtn = new QPushButton(QStringLiteral("Insert"), page);
    InsertBtn->setObjectName(QStringLiteral("InsertBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), page);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    AutoCalBtn = new QPushButton(QStringLiteral("Auto Cal"), page);
    AutoCalBtn->setObjectName(QStringLiteral("AutoCalBtn"));
    for (QPushButton* button : {InsertBtn, DeleteBtn, AutoCalBtn}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Return could then
        // press one of these and change the segments.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(InsertBtn, &QPushButton::clicked, this, &TTrackCreate::InsertClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TTrackCreate::DeleteClick);
    connect(AutoCalBtn, &QPushButton::clicked, this, &TTrackCreate::AutoCalClick);
    connect(SegmentsGrid, &components::TControlGrid::OnNewSelection, this,
            &TTrackCreate::SegmentsGridNewSelection);
    connect(SegmentsGrid, &components::TControlGrid::OnFocusControl, this,
            &TTrackCreate::SegmentsGridFocusControl);
    connect(SegmentsGrid, &components::TControlGrid::OnDrawCell, this,
            &TTrackCreate::SegmentsGridDrawCell);
    connect(SegName, &QLineEdit::editingFinished, this, &TTrackCreate::SegNameExit);
    connect(SegStart, &QLineEdit::editingFinished, this, &TTrackCreate::SegStartExit);
    SegName->installEventFilter(this);
    SegStart->installEventFilter(this);
    // Entering the page focuses the grid.
    connect(PageControl, &QTabWidget::currentChanged, this, [this, page](int) {
        if (PageControl->currentWidget() == page)
            SegmentsGrid->setFocus();
    });
    return page;
}

// One combo box serves as the yaw or the g channel, depending on the sensor type; ShowSensor
// changes its label and index. Both boxes stay empty until InitFromData lists the channels.
QWidget* TTrackCreate::MakeSensorPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* typeBox = new QGroupBox(QStringLiteral("Sensor Type"), page);
    SensorType = Radios(typeBox, {{"Yaw", QStringLiteral("Yaw")}, {"G", QStringLiteral("g")}});
    auto* options = new QGroupBox(QStringLiteral("Sensor Options"), page);
    auto* grid = new QGridLayout(options);
    YawORg = new QLabel(QStringLiteral("Yaw"), options);
    YawORg->setObjectName(QStringLiteral("YawORg"));
    YawORgSel = new QComboBox(options);
    YawORgSel->setObjectName(QStringLiteral("YawORgSel"));
    SpeedLabel = new QLabel(QStringLiteral("Speed"), options);
    SpeedSel = new QComboBox(options);
    SpeedSel->setObjectName(QStringLiteral("SpeedSel"));
    grid->addWidget(YawORg, 0, 0);
    grid->addWidget(YawORgSel, 0, 1);
    grid->addWidget(SpeedLabel, 1, 0);
    grid->addWidget(SpeedSel, 1, 1);
    InvertBox = new QCheckBox(QStringLiteral("Invert"), page);
    InvertBox->setObjectName(QStringLiteral("Invert"));
    layout->addWidget(typeBox);
    layout->addWidget(options);
    layout->addWidget(InvertBox);
    layout->addStretch();
    connect(SensorType, &QButtonGroup::idClicked, this, &TTrackCreate::SensorTypeClick);
    connect(YawORgSel, &QComboBox::activated, this, &TTrackCreate::YawORgSelChange);
    connect(SpeedSel, &QComboBox::activated, this, &TTrackCreate::SpeedSelChange);
    connect(InvertBox, &QCheckBox::clicked, this, &TTrackCreate::InvertClick);
    return page;
}

// Makes the name box and the spins that adjust the track. The name has no change handler; TakeName
// reads it when the track is saved or the window closes.
QGroupBox* TTrackCreate::MakeTuning()
{
    auto* box = new QGroupBox(QStringLiteral("Circuit Tuning"), this);
    auto* grid = new QGridLayout(box);
    CircuitName = new QLineEdit(box);
    CircuitName->setObjectName(QStringLiteral("CircuitName"));
    Rotate = Spin(box, "Rotate", -1000, 1000, 0);
    // Counts in hundredths: yOffChange divides by 100, so the range of -1000 to 1000 gives offsets
    // from -10 to 10.
    yOff = Spin(box, "yOff", -1000, 1000, 0);
    ymult = Spin(box, "ymult", 0, 1000, 100);
    ymultLabel = new QLabel(QStringLiteral("Multiplier"), box);
    grid->addWidget(new QLabel(QStringLiteral("Circuit Name"), box), 0, 0);
    grid->addWidget(CircuitName, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Rotate"), box), 1, 0);
    grid->addWidget(Rotate, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offset"), box), 1, 2);
    grid->addWidget(yOff, 1, 3);
    grid->addWidget(ymultLabel, 2, 2);
    grid->addWidget(ymult, 2, 3);
    connect(Rotate, &QSpinBox::valueChanged, this, &TTrackCreate::RotateChange);
    connect(yOff, &QSpinBox::valueChanged, this, &TTrackCreate::yOffChange);
    connect(ymult, &QSpinBox::valueChanged, this, &TTrackCreate::ymultChange);
    for (QSpinBox* spin : {Rotate, yOff, ymult}) {
        spin->installEventFilter(this);
        connect(spin, &QSpinBox::editingFinished, this, [this, spin] { RefuseSpinText(spin); });
    }
    return box;
}

// Looks the session up on each call instead of keeping the pointer. The result is null when the
// lookup fails, so callers test it or pass it to a model method that is given the null.
logmodel::TDA* TTrackCreate::Data() const
{
    logmodel::TDA* tda = nullptr;
    if (!files_.GetDataAccess(session_, tda))
        return nullptr;
    return tda;
}

// Loads everything that depends on the session's data and puts the controls in step with the
// model. It does not build the track; FormShow does that when the window appears.
void TTrackCreate::InitFromData()
{
    logmodel::TDA* tda = Data();
    {
        const QSignalBlocker a(YawORgSel), b(SpeedSel);
        YawORgSel->clear();
        SpeedSel->clear();
        if (tda) {
            // Channels are added in their own order without skipping any, so a combo box index is
            // also a channel number. The selection handlers rely on this.
            for (int32_t c = 0; c < tda->ChannelCount; ++c) {
                const QString name = ui::ToQString(tda->GetChannelName(c));
                YawORgSel->addItem(name);
                SpeedSel->addItem(name);
            }
        }
    }
    // Without data the zoom range serves as the limits, so the time boxes still have something to
    // show.
    if (tda)
        model_.InitFromData(*tda, model_.settings.runTime, model_.settings.zoomStart,
                            model_.settings.zoomEnd);
    else
        model_.settings.input.start = model_.settings.zoomStart,
        model_.settings.input.end = model_.settings.zoomEnd;
    const TrackCreateSettings& s = model_.settings;
    {
        const QSignalBlocker a(LNumSel), b(LSBSel), c(ymult), d(InvertBox);
        if (s.hasLaps) {
            // The maximum is set before the value, which would otherwise be clamped to the old
            // range. Laps count from 1 and beacons from 0: five laps give 1 to 5 and 0 to 4.
            LNumSel->setMaximum(s.lapCount);
            LSBSel->setMaximum(s.lapCount - 1);
            LNumSel->setValue(s.lapNumber);
        }
        ymult->setValue(100);
        InvertBox->setChecked(false);
    }
    Check(GetTLFrom, int(s.limitSource));
    ShowLimits();
    ShowSensor();
    // No row is being edited after a reload, so an editor's exit handler cannot store old text in
    // the new track.
    editRow_ = -1;
    RefreshGrid();
}

// Copies the wizard's answers into the settings and then into the controls. It does not rebuild or
// change the multiplier's visibility; FormShow does both on the next show.
void TTrackCreate::TakeWizardChoices(const TrackWizardChoices& choices)
{
    TrackCreateSettings& s = model_.settings;
    s.input.type = choices.type;
    Check(TrackType, int(choices.type));
    s.limitSource = choices.limitSource;
    Check(GetTLFrom, int(choices.limitSource));
    switch (choices.limitSource) {
    case TrackLimitSource::LapMarkers:
        // The spin follows only when the model accepts the lap. Without data, or with a lap that
        // is refused, it keeps its number.
        if (logmodel::TDA* tda = Data(); tda && model_.SetLap(*tda, choices.lapNumber)) {
            const QSignalBlocker blocker(LNumSel);
            LNumSel->setValue(choices.lapNumber);
        }
        break;
    case TrackLimitSource::AbsoluteTime:
        s.input.start = choices.start;
        s.input.end = choices.end;
        break;
    case TrackLimitSource::ZoomRange:
        s.input.start = s.zoomStart;
        s.input.end = s.zoomEnd;
        break;
    }
    ShowLimits();
    s.input.sensor = choices.sensor;
    // The wizard gives one rate channel for either sensor, so yaw and g both start from it along
    // with the channel in use.
    s.rateChannel = s.yawChannel = s.gChannel = choices.rateChannel;
    s.speedChannel = choices.speedChannel;
    Check(SensorType, int(choices.sensor));
    ShowSensor();
}

// Returns false on cancel, with the model and the controls untouched. Without data the wizard gets
// an empty channel list.
bool TTrackCreate::RunWizard()
{
    logmodel::TDA* tda = Data();
    std::vector<std::string> channels;
    for (int32_t c = 0; tda && c < tda->ChannelCount; ++c)
        channels.push_back(tda->GetChannelName(c));
    TTrackWizard wizard(tda, channels, model_.settings.runTime, model_.settings.zoomStart,
                        model_.settings.zoomEnd, parentWidget());
    if (ui::ExecModal(wizard) != QDialog::Accepted)
        return false;
    TakeWizardChoices(wizard.Choices());
    return true;
}

// Writes the model's start and end into the time boxes. limitsReady_ is false meanwhile, so
// LSTEditChange ignores any editingFinished and does not write half-updated limits back.
void TTrackCreate::ShowLimits()
{
    limitsReady_ = false;
    const double run = model_.settings.runTime / 1000.0;
    for (components::TVEdit* edit : {LSTEdit, LSEEdit}) {
        const QSignalBlocker blocker(edit);
        // The new maximum must be in place before the Validate calls below, which would otherwise
        // check the times against the old run length.
        edit->SetMax(run);
    }
    LSTEdit->setText(Seconds(model_.settings.input.start));
    LSEEdit->setText(Seconds(model_.settings.input.end));
    for (components::TVEdit* edit : {LSTEdit, LSEEdit}) {
        const QSignalBlocker blocker(edit);
        edit->Validate();
    }
    limitsReady_ = true;
}

// Enables only the inputs of the chosen source: the spins for lap markers, the time boxes for
// absolute time, and neither for the zoom range.
void TTrackCreate::EnableLimitControls()
{
    const TrackLimitSource source = model_.settings.limitSource;
    for (QSpinBox* spin : {LSBSel, LNumSel, SkipBeacSel})
        spin->setEnabled(source == TrackLimitSource::LapMarkers);
    for (components::TVEdit* edit : {LSTEdit, LSEEdit})
        edit->setEnabled(source == TrackLimitSource::AbsoluteTime);
}

// Puts the sensor controls in step with the settings. Speed can be chosen only for the g sensor;
// for yaw its box is disabled but still shows the stored channel.
void TTrackCreate::ShowSensor()
{
    const TrackCreateSettings& s = model_.settings;
    const bool g = s.input.sensor == TrackSensor::G;
    YawORg->setText(g ? QStringLiteral("g") : QStringLiteral("Yaw"));
    SpeedLabel->setEnabled(g);
    SpeedSel->setEnabled(g);
    const QSignalBlocker a(YawORgSel), b(SpeedSel);
    YawORgSel->setCurrentIndex(s.rateChannel);
    SpeedSel->setCurrentIndex(s.speedChannel);
}

void TTrackCreate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Runs on each show, after any wizard choices have been taken. ready must be set before Recompute,
// because DrawPreview draws nothing without it.
void TTrackCreate::FormShow()
{
    const bool open = model_.settings.input.type == TrackType::Open;
    ymult->setVisible(open);
    ymultLabel->setVisible(open);
    EnableLimitControls();
    model_.settings.ready = true;
    Recompute();
}

// Builds first and draws second, since DrawPreview reads the track and result held by the model.
// Data() may be null here and is passed on as it is.
void TTrackCreate::Recompute()
{
    const TrackBuildResult& result = model_.Build(Data());
    CircLength->setText(QString::fromStdString(result.circLength));
    DrawPreview();
}

// Draws the track when the result is valid and an error message otherwise. The image is cleared
// first in both cases, so nothing of an earlier track remains.
void DrawTrackPreview(QImage& image, const TTrackDef& track, const TrackBuildResult& result)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    if (result.valid) {
        // The drawing area is fitted to the track's aspect inside the image, so the canvas may be
        // smaller than the image.
        const auto [width, height] = PreviewFit(image.width(), image.height(), track.Aspect);
        QtGraphCanvas canvas(painter, width, height);
        // The computation found the extremes already.
        DrawTrack(track, canvas, width, height, result.extent);
        return;
    }
    QFont font(QStringLiteral("Times New Roman"), 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::red);
    // Centres the text across the image; y is the baseline. A text 120 wide in an image 200 wide
    // starts at x = 40.
    const auto centred = [&](const QString& text, int y) {
        const int width = painter.fontMetrics().horizontalAdvance(text);
        painter.drawText((image.width() - width) / 2, y, text);
    };
    centred(QStringLiteral("ERROR CALCULATING TRACK"), image.height() / 3);
    font.setBold(false);
    painter.setFont(font);
    centred(QStringLiteral("Check Yaw, g and speed are correct"), image.height() * 2 / 3);
}

// Redraws from the model without building again, which is why segment edits call this instead of
// Recompute.
void TTrackCreate::DrawPreview()
{
    if (!model_.settings.ready)
        return;
    DrawTrackPreview(preview_, model_.track, model_.result);
    Preview->setPixmap(QPixmap::fromImage(preview_));
}

void TTrackCreate::TrackTypeClick()
{
    // Id 1 is the second button, Circuit; any other id counts as Open. The multiplier is shown for
    // open tracks only.
    model_.settings.input.type = TrackType->checkedId() == 1 ? TrackType::Circuit : TrackType::Open;
    const bool open = model_.settings.input.type == TrackType::Open;
    ymult->setVisible(open);
    ymultLabel->setVisible(open);
    Recompute();
}

void TTrackCreate::GetTLFromClick()
{
    // checkedId is -1 when no button is checked; the clamp turns that into 0, the first source,
    // before the cast.
    const auto source = TrackLimitSource(std::clamp(GetTLFrom->checkedId(), 0, 2));
    // The boxes are validated first so that the values read below belong to the text now in them.
    LSTEdit->Validate();
    LSEEdit->Validate();
    model_.SetLimitSource(Data(), source, LSTEdit->CurrentDoubleValue(),
                          LSEEdit->CurrentDoubleValue());
    EnableLimitControls();
    // For absolute time the boxes supplied the limits and keep their text. For the other sources
    // the limits come from the model, so the boxes must be rewritten.
    if (source != TrackLimitSource::AbsoluteTime)
        ShowLimits();
    Recompute();
}

void TTrackCreate::LNumSelChange()
{
    if (logmodel::TDA* tda = Data())
        model_.SetLap(*tda, LNumSel->value());
    Recompute();
}

// Takes both times together, whichever box was left, because the model needs the pair to put them
// in order. Nothing is stored unless both can be read.
void TTrackCreate::LSTEditChange()
{
    if (!limitsReady_)
        return;
    // Reading a time can bring up a message, and this window may be destroyed while that is open.
    // The guard is tested after each read, before any member is used.
    const QPointer<TTrackCreate> self(this);
    const std::string caption = ui::FromQString(windowTitle());
    const auto start =
        TakeTypedValue(*LSTEdit, "Start", caption, Seconds(model_.settings.input.start));
    if (!self || !start)
        return;
    const auto end = TakeTypedValue(*LSEEdit, "End", caption, Seconds(model_.settings.input.end));
    if (!self || !end)
        return;
    // Held to the run and put in order, as shown.
    model_.SetAbsoluteTime(*start, *end);
    ShowLimits();
    Recompute();
}

void TTrackCreate::LSEEditChange()
{
    LSTEditChange();
}

void TTrackCreate::SensorTypeClick()
{
    // The model may move to another rate channel along with the sensor, so ShowSensor reads the
    // channel back before the rebuild.
    model_.SetSensor(SensorType->checkedId() == 1 ? TrackSensor::G : TrackSensor::Yaw);
    ShowSensor();
    Recompute();
}

void TTrackCreate::YawORgSelChange()
{
    // An empty list has index -1, which becomes channel 0, so a negative channel number is not
    // stored.
    model_.SetRateChannel(std::max(YawORgSel->currentIndex(), 0));
    Recompute();
}

void TTrackCreate::SpeedSelChange()
{
    model_.settings.speedChannel = std::max(SpeedSel->currentIndex(), 0);
    Recompute();
}

void TTrackCreate::InvertClick()
{
    // Flips the flag without reading the box, so the two stay in step only if they start out
    // equal.
    model_.settings.input.invert = !model_.settings.input.invert;
    Recompute();
}

void TTrackCreate::RotateChange()
{
    // The wrapped angle is written back with signals blocked; otherwise setValue would enter this
    // handler again and build the track twice.
    const int wrapped = WrapRotation(Rotate->value());
    if (wrapped != Rotate->value()) {
        const QSignalBlocker blocker(Rotate);
        Rotate->setValue(wrapped);
    }
    model_.settings.input.rotation = wrapped;
    Recompute();
}

void TTrackCreate::yOffChange()
{
    // The spin holds hundredths: 150 gives an offset of 1.5, and -25 gives -0.25.
    model_.settings.input.offset = yOff->value() / 100.0;
    Recompute();
}

void TTrackCreate::ymultChange()
{
    model_.settings.input.multiplier = ymult->value() / 100.0 + 0.01;
    Recompute();
}

// Copies the typed name into the track. SaveTo and done call it, so the name need not be followed
// while it is typed.
void TTrackCreate::TakeName()
{
    model_.track.SetName(ui::FromQString(CircuitName->text()));
}

// Only asks for the path; SaveTo does the writing. Cancelling leaves the track and the remembered
// file name unchanged.
void TTrackCreate::SaveClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Save);
    dialog.SetTitle(QStringLiteral("Save Track Definition"));
    dialog.SetFilter(QStringLiteral("Track Definitions (*.trk)|*.trk"));
    dialog.SetFolder(QString::fromStdString(tracksDir_));
    dialog.SetDefaultExtension(QStringLiteral("trk"));
    if (!dialog.Execute(this))
        return;
    SaveTo(QFile::encodeName(dialog.FileName()).toStdString());
}

// Takes the name first so that the file contains it. savedFile_ and the callback follow only a
// successful write; on failure the error is shown and the earlier savedFile_ stays.
bool TTrackCreate::SaveTo(const std::string& path)
{
    TakeName();
    std::string error;
    if (!WriteTrackFile(path, model_.track, error)) {
        logmodel::ErrorBox(error);
        return false;
    }
    savedFile_ = path;
    if (onSaved_)
        onSaved_(model_.track);
    return true;
}

// accept and reject both end here, so the name reaches the track however the dialog is finished.
void TTrackCreate::done(int result)
{
    TakeName();
    QDialog::done(result);
}

// ---- the segments grid ----

void TTrackCreate::RefreshGrid()
{
    // One row more than the segments, for the headers: five segments need six rows.
    SegmentsGrid->SetRowCount(model_.track.SegCount + 1);
    SegmentsGrid->viewport()->update();
}

void TTrackCreate::HideEditors()
{
    // The grid lets go of the editor before it is hidden. Hiding can make an editor lose focus and
    // finish, and the exit handlers do nothing unless their editor is the active control.
    SegmentsGrid->SetActiveControl(nullptr);
    SegName->hide();
    SegStart->hide();
    editRow_ = -1;
}

// Gives the grid's contents as text, one line per row with the columns split by "|", such as
// "1|Name|120". Element 0 of Segments is left out, as it is in the grid.
QStringList TTrackCreate::GridTexts() const
{
    QStringList rows{QStringLiteral("Seg|Segment Name|Seg End/m")};
    const TTrackDef& track = model_.track;
    for (int32_t r = 1; r <= track.SegCount && size_t(r) < track.Segments.size(); ++r)
        rows << QStringLiteral("%1|%2|%3")
                    .arg(r)
                    .arg(ui::ToQString(SegmentGridName(track.Segments[size_t(r)])))
                    .arg(track.Segments[size_t(r)].Start);
    return rows;
}

// Cells are drawn straight from the track, so a changed segment shows after a repaint. A row
// beyond the segments draws empty text, and the number of the selected row is red.
void TTrackCreate::SegmentsGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    QString text;
    QColor colour = Qt::black;
    const TTrackDef& track = model_.track;
    if (row == 0) {
        static const char* const headers[] = {"Seg", "Segment Name", "Seg End/m"};
        text = QLatin1String(headers[std::clamp(col, 0, 2)]);
    } else if (row <= track.SegCount && size_t(row) < track.Segments.size()) {
        const TTrackSegment& segment = track.Segments[size_t(row)];
        if (col == NumberCol) {
            text = QString::number(row);
            if (row == SegmentsGrid->Row())
                colour = Qt::red;
        } else if (col == NameCol) {
            text = ui::ToQString(SegmentGridName(segment));
        } else {
            text = QString::number(segment.Start);
        }
    }
    painter->setPen(colour);
    painter->drawText(rect, Qt::AlignCenter, text);
}

void TTrackCreate::SegmentsGridNewSelection()
{
    // What an editor holds belongs to the row it was opened on.
    if (SegName->isVisible())
        SegNameExit();
    if (SegStart->isVisible())
        SegStartExit();
    const int row = SegmentsGrid->Row();
    const TTrackDef& track = model_.track;
    // The header row and rows without a segment have nothing to edit, so both editors are put
    // away.
    if (row < 1 || row > track.SegCount || size_t(row) >= track.Segments.size()) {
        HideEditors();
        return;
    }
    const TTrackSegment& segment = track.Segments[size_t(row)];
    editRow_ = row;
    if (SegmentsGrid->Col() == NameCol) {
        SegName->setText(ui::ToQString(segment.NameText()));
        SegStart->hide();
        SegmentsGrid->SetActiveControl(SegName);
    } else if (SegmentsGrid->Col() == StartCol) {
        SegStart->setText(QString::number(segment.Start));
        SegName->hide();
        SegmentsGrid->SetActiveControl(SegStart);
    } else {
        // HideEditors sets editRow_ to -1, so the row is set again afterwards: it is still
        // selected, only without an editor.
        HideEditors();
        editRow_ = row;
    }
    SegmentsGrid->viewport()->update();
}

void TTrackCreate::SegmentsGridFocusControl(QKeyEvent* key)
{
    QWidget* editor = SegmentsGrid->ActiveControl();
    if (!key || !editor || editor == SegmentsGrid)
        return;
    // Space and F2 open the editor without entering a character. Space is also printable, so this
    // case has to be tested before the typed one.
    const bool open = key->key() == Qt::Key_Space || key->key() == Qt::Key_F2;
    const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint();
    if (!open && !typed)
        return;
    if (open)
        editor->setFocus();
    else
        components::PassKeyToEditor(*editor, *key);
}

// Stores the name in the row the editor was opened on, then shows the name as the track now holds
// it. It does nothing if no row is being edited or the other editor is active.
void TTrackCreate::SegNameExit()
{
    if (editRow_ < 1 || SegmentsGrid->ActiveControl() != SegName)
        return;
    StoreSegmentName(model_.track, editRow_, ui::FromQString(SegName->text()));
    SegName->setText(ui::ToQString(model_.track.Segments[size_t(editRow_)].NameText()));
    SegmentsGrid->viewport()->update();
}

void TTrackCreate::SegStartExit()
{
    if (editRow_ < 1 || SegmentsGrid->ActiveControl() != SegStart)
        return;
    bool ok = false;
    // Spaces around the number are accepted, but it must be a whole number: " 120 " gives 120,
    // while "12.5" and empty text are refused.
    const int start = SegStart->text().trimmed().toInt(&ok);
    if (!ok) {
        // Put back first: the editor's leave, which the message box causes again, then finds
        // the start held and says nothing more.
        const std::string typed = ui::FromQString(SegStart->text());
        SegStart->setText(QString::number(model_.track.Segments[size_t(editRow_)].Start));
        logmodel::ErrorBox("'" + typed + "' is not a valid integer value");
        return;
    }
    // Storing the start returns the row to go on editing. Keeping it in editRow_ means that a
    // second exit of the same editor writes to that row.
    editRow_ = StoreSegmentStart(model_.track, editRow_, start);
    SegmentsGrid->viewport()->update();
    DrawPreview();
}

// Returns true when the text was refused and reported, and false when it is a value the spin can
// take. The event filter uses the answer to decide whether to take the text.
bool TTrackCreate::RefuseSpinText(QSpinBox* spin)
{
    const components::TypedNumber read = components::ReadTypedNumber(*spin);
    if (read.value)
        return false;
    // Put back first: the spin's leave, which the message box causes again, then finds the
    // value in force and says nothing more.
    const QSignalBlocker blocker(spin);
    // The spin's value is still the last one taken, as refused text never became a value, so
    // writing it to the inner line edit restores the display.
    if (auto* line = spin->findChild<QLineEdit*>())
        line->setText(QString::number(spin->value()));
    const char* names[][2] = {
        {"LSBSel", "Lap Start Beacon"}, {"LNumSel", "Lap Number"}, {"SkipBeacSel", "Skip"},
        {"Rotate", "Rotate"},           {"yOff", "Offset"},        {"ymult", "Multiplier"}};
    std::string name = ui::FromQString(spin->objectName());
    // Turns the object name into the label the user sees, so LNumSel is reported as "Lap Number".
    // A spin missing from the table is reported by its object name.
    for (const auto& [object, label] : names)
        if (name == object)
            name = label;
    os::ShowMessage(name + ": " + read.why, ui::FromQString(windowTitle()), os::MsgIcon::Warning);
    return true;
}

bool TTrackCreate::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* spin = qobject_cast<components::TNumberSpin*>(watched);
        spin && event->type() == QEvent::KeyPress) {
        // Return in a spin ends that spin's entry: the text typed is taken, or refused with the
        // reason. It never reaches the dialog's default button (Save, which closes the window).
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!RefuseSpinText(spin)) {
                // interpretText takes the typed text as the value, which runs the spin's change
                // handler if the number differs.
                spin->interpretText();
                spin->selectAll();
            }
            return true;
        }
    }
    if ((watched == LSTEdit || watched == LSEEdit) && event->type() == QEvent::KeyPress) {
        // The same for the time boxes: Return takes the time typed or refuses it.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto* edit = static_cast<components::TVEdit*>(watched);
            // The key is swallowed, so the line edit cannot announce the end of the entry itself.
            // Emitting the signal here runs the same handler as leaving the box.
            emit edit->editingFinished();
            edit->selectAll();
            return true;
        }
    }
    if ((watched == SegName || watched == SegStart) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == SegName)
                SegNameExit();
            else
                SegStartExit();
            // Moving the focus may run the exit handler once more; the text was already stored or
            // put back by then, so the track stays the same.
            SegmentsGrid->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTrackCreate::InsertClick()
{
    // The header row counts as row 1, so the button also works with no segment selected. If the
    // insertion is refused, neither the grid nor the editors change.
    const int row = std::max(SegmentsGrid->Row(), 1);
    if (!InsertSegment(model_.track, row))
        return;
    HideEditors();
    RefreshGrid();
    DrawPreview();
}

void TTrackCreate::DeleteClick()
{
    const int row = std::max(SegmentsGrid->Row(), 1);
    if (!DeleteSegment(model_.track, row))
        return;
    // Rows shift after a deletion, so an open editor would belong to a different segment. It is
    // put away before the grid takes its new row count.
    HideEditors();
    RefreshGrid();
    DrawPreview();
}

void TTrackCreate::AutoCalClick()
{
    // The editors go first because the whole list is about to be replaced; their text is dropped
    // and cannot land in a new segment.
    HideEditors();
    model_.track.SetSegments(AutoCalSegments(model_.track));
    RefreshGrid();
    DrawPreview();
}

} // namespace qyr::graphs
