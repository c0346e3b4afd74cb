/*
 * Leads the user through pages of choices, building each page's controls anew on one fixed panel.
 * The model holds the page number and the choices; controls start from the choices and write
 * changes back through their signals, so a page can be thrown away when Next or Back calls
 * ShowPage without losing what was entered. Controls that depend on another choice are found by
 * object name and shown or hidden. When the model reports that Next has finished the last page,
 * the dialog is accepted and the choices stay in the model.
 */
#include "logprog/graphs/TTrackWizard.h"

#include "logprog/graphs/TCustomMM.h"

#include "common/components/NumberSpin.h"
#include "common/components/TypedNumber.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qyr::graphs {

namespace {

// A control of the page shown, placed on the wizard's panel and named for scripts.
template <typename W> W* OnPage(W* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    // A child added to a panel already on screen stays hidden until shown; pages after the first
    // would otherwise come up empty.
    widget->show();
    return widget;
}

// A radio group with its buttons named; the button of index checked is checked.
QGroupBox* RadioGroup(QWidget* pan, const char* name, const QString& title,
                      const std::vector<std::pair<const char*, QString>>& buttons, int checked,
                      QRect geometry, std::function<void(int)> chosen)
{
    auto* box = OnPage(new QGroupBox(title, pan), name, geometry);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(box);
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new QRadioButton(buttons[i].second, box);
        button->setObjectName(QLatin1String(buttons[i].first));
        button->setChecked(int(i) == checked);
        // The id is the button's place in the list, which callers turn back into a choice, so the
        // order of their buttons is part of the meaning.
        group->addButton(button, int(i));
        layout->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked above, so building the group changes no
    // choice. With the box as context, the connection ends when the page is deleted.
    QObject::connect(group, &QButtonGroup::idClicked, box, std::move(chosen));
    return box;
}

} // namespace

TTrackWizard::TTrackWizard(logmodel::TDA* tda, std::vector<std::string> channels, int32_t runTime,
                           int32_t zoomStart, int32_t zoomEnd, QWidget* parent)
    : QDialog(parent, Qt::Tool), model_(zoomStart, zoomEnd), tda_(tda),
      channels_(std::move(channels)), runTime_(runTime)
{
    setObjectName(QStringLiteral("TrackWizard"));
    auto* layout = new QVBoxLayout(this);
    WizPan = new QWidget(this);
    WizPan->setObjectName(QStringLiteral("WizPan"));
    WizPan->setFixedSize(300, 170);
    WizLabel = new QLabel(WizPan);
    WizLabel->setObjectName(QStringLiteral("WizLabel"));
    WizLabel->setWordWrap(true);
    WizLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WizLabel->setGeometry(8, 4, 284, 60);
    layout->addWidget(WizPan);
    auto* buttons = new QHBoxLayout;
    PrevBtn = new QPushButton(QStringLiteral("<< &Back"), this);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    NextBtn = new QPushButton(this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch();
    buttons->addWidget(PrevBtn);
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(NextBtn, &QPushButton::clicked, this, &TTrackWizard::NextBtnClick);
    connect(PrevBtn, &QPushButton::clicked, this, &TTrackWizard::PrevBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Laps are looked for before any page is made, since the limits page takes its spin range from
    // lapCount; with no data this is passed over.
    if (tda_)
        model_.FindLaps(*tda_);
    ShowPage();
}

void TTrackWizard::NextBtnClick()
{
    if (model_.Next()) {
        accept();
        return;
    }
    ShowPage();
}

void TTrackWizard::PrevBtnClick()
{
    model_.Back();
    ShowPage();
}

void TTrackWizard::ShowPage()
{
    // Deletion waits for the event loop, so the old controls still exist while the new page is
    // built. They are hidden at once and lose their names, or findChild could return the old
    // "SpeedSel" in place of a new one with the same name. The buttons inside a group box go with
    // the box.
    for (QWidget* child : WizPan->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != WizLabel)
            child->deleteLater(), child->hide(), child->setObjectName(QString());
    const TrackWizardPage page = TrackWizardPageText(model_.Page());
    setWindowTitle(QLatin1String(page.caption));
    WizLabel->setText(QLatin1String(page.text));
    NextBtn->setText(QString::fromStdString(model_.NextCaption()));
    switch (model_.Page()) {
    case 1:
        MakeTypePage();
        break;
    case 2:
        MakeSensorPage();
        break;
    case 3:
        MakeLimitsPage();
        break;
    default:
        break;
    }
}

void TTrackWizard::MakeTypePage()
{
    RadioGroup(
        WizPan, "TypeGroup", QString(),
        {{"OpenTrack", QStringLiteral("Open Track")}, {"Circuit", QStringLiteral("Circuit")}},
        model_.choices.type == TrackType::Circuit ? 1 : 0, QRect(90, 70, 100, 70),
        [this](int id) { model_.choices.type = id == 1 ? TrackType::Circuit : TrackType::Open; });
}

QComboBox* TTrackWizard::ChannelList(const char* name, int x, int y, int32_t selected)
{
    auto* list = OnPage(new QComboBox(WizPan), name, QRect(x, y, 80, 22));
    for (const std::string& channel : channels_)
        list->addItem(QString::fromStdString(channel));
    // Filling the list and selecting both change the index, so callers connect after this returns;
    // otherwise the first item added would overwrite the stored channel with 0.
    list->setCurrentIndex(selected);
    return list;
}

void TTrackWizard::MakeSensorPage()
{
    RadioGroup(WizPan, "SensorGroup", QString(),
               {{"Yaw", QStringLiteral("Yaw")}, {"g", QStringLiteral("g")}},
               model_.choices.sensor == TrackSensor::G ? 1 : 0, QRect(40, 70, 70, 70),
               [this](int id) {
                   model_.choices.sensor = id == 1 ? TrackSensor::G : TrackSensor::Yaw;
                   ShowSensorChoice();
               });
    OnPage(new QLabel(WizPan), "RateLabel", QRect(125, 78, 40, 18));
    OnPage(new QLabel(QStringLiteral("Speed"), WizPan), "SpeedLabel", QRect(125, 118, 40, 18));
    QComboBox* rate = ChannelList("RateSel", 165, 76, model_.choices.rateChannel);
    QComboBox* speed = ChannelList("SpeedSel", 165, 116, model_.choices.speedChannel);
    // A list with nothing selected reports -1, which is stored as 0, so the channel index does not
    // turn negative here.
    connect(rate, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_.choices.rateChannel = std::max(index, 0); });
    connect(speed, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_.choices.speedChannel = std::max(index, 0); });
    // Runs last: OnPage has shown the speed controls, and they must be hidden again for yaw; it
    // also fills the rate label, made empty above.
    ShowSensorChoice();
}

void TTrackWizard::ShowSensorChoice()
{
    const bool g = model_.choices.sensor == TrackSensor::G;
    if (auto* label = WizPan->findChild<QLabel*>(QStringLiteral("RateLabel")))
        label->setText(g ? QStringLiteral("g") : QStringLiteral("Yaw"));
    for (const char* name : {"SpeedLabel", "SpeedSel"})
        if (auto* widget = WizPan->findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(g);
}

void TTrackWizard::MakeLimitsPage()
{
    RadioGroup(WizPan, "LimitGroup", QStringLiteral("Get Track Limits From"),
               {{"LapMarkers", QStringLiteral("Lap Markers")},
                {"AbsoluteTime", QStringLiteral("Absolute Time")},
                {"ZoomRange", QStringLiteral("Current Zoom Range")}},
               int(model_.choices.limitSource), QRect(6, 60, 142, 90), [this](int id) {
                   // The button order has to match the values of TrackLimitSource, since the id is
                   // cast straight to it and back.
                   model_.choices.limitSource = TrackLimitSource(id);
                   ShowLimitChoice();
               });
    OnPage(new QLabel(QStringLiteral("Lap: "), WizPan), "LapLabel", QRect(150, 100, 38, 18));
    // The lap typed is taken whole when the spin is left, or refused with the reason; a key
    // that makes no lap ("25" of nine laps) stays as typed, never dropped unseen.
    auto* lap = OnPage(new components::TNumberSpin(WizPan), "LapSel", QRect(190, 98, 40, 22));
    // With no laps found the range becomes 1 to 1 instead of 1 to 0.
    lap->setRange(1, std::max(1, model_.choices.lapCount));
    lap->setValue(model_.choices.lapNumber);
    // Without tracking, typing 12 reports 12 when the entry is finished, not 1 on the first key.
    lap->setKeyboardTracking(false);
    lap->installEventFilter(this);
    connect(lap, &QSpinBox::valueChanged, this,
            [this](int value) { model_.choices.lapNumber = value; });
    connect(lap, &QSpinBox::editingFinished, this, [this, lap] { RefuseLapText(*lap); });
    OnPage(new QLabel(QStringLiteral("Start"), WizPan), "StartLabel", QRect(150, 72, 38, 18));
    OnPage(new QLabel(QStringLiteral("End"), WizPan), "EndLabel", QRect(150, 124, 38, 18));
    // The member pointer says which choice the edit writes, so Start and End share the code. Times
    // are kept in ms and shown in seconds: 12500 appears as 12.5.
    const auto timeEdit = [this](const char* name, int y, int32_t ms,
                                 int32_t TrackWizardChoices::*field) {
        auto* edit = OnPage(new components::TVEdit(WizPan), name, QRect(190, y, 80, 22));
        edit->SetEditType(components::etFloat);
        edit->SetMin(0);
        edit->SetMax(runTime_ / 1000.0);
        edit->SetImposeLimits(true);
        edit->setText(QString::number(ms / 1000.0));
        edit->Validate();
        // Read as typed when left: "12,5" or "1.2.3" is refused, not taken as 12 or as 0.
        edit->SetKeepsTypedText(true);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, field, name] {
            const QString held = QString::number(model_.choices.*field / 1000.0);
            const auto typed =
                TakeTypedValue(*edit, std::string(name) == "StartEdit" ? "Start" : "End",
                               ui::FromQString(windowTitle()), held);
            if (!typed)
                return;
            // Held to the run, as shown.
            edit->setText(QString::number(*typed));
            // Validate applies the limits before the value is read: in a run of 83500 ms a typed
            // 90 is held to 83.5 and stored as 83500, so the choice agrees with what the field
            // shows.
            edit->Validate();
            model_.choices.*field = SecondsToMs(edit->CurrentDoubleValue());
        });
    };
    timeEdit("StartEdit", 70, model_.choices.start, &TrackWizardChoices::start);
    timeEdit("EndEdit", 122, model_.choices.end, &TrackWizardChoices::end);
    // OnPage has made the lap and the time controls visible alike; this leaves those of the source
    // in force.
    ShowLimitChoice();
}

bool TTrackWizard::RefuseLapText(QSpinBox& spin)
{
    const components::TypedNumber read = components::ReadTypedNumber(spin);
    if (read.value)
        return false;
    // Put back first: the spin's leave, which the message box causes again, then finds the
    // lap held and says nothing more.
    {
        // The blocker covers the text change alone, so putting back the lap sends no valueChanged.
        // With lap 3 held and "25" typed among nine laps, the field reads 3 again before the box
        // opens.
        const QSignalBlocker blocker(&spin);
        if (auto* line = spin.findChild<QLineEdit*>())
            line->setText(QString::number(spin.value()));
    }
    os::ShowMessage("Lap: " + read.why, ui::FromQString(windowTitle()), os::MsgIcon::Warning);
    return true;
}

bool TTrackWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* spin = qobject_cast<components::TNumberSpin*>(watched);
        spin && event->type() == QEvent::KeyPress) {
        // Return on a lap that cannot be taken is refused here and the page stays: Next must
        // not go on as though it had been taken. A lap taken goes on to Next.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is tested first, since RefuseLapText puts text back and opens a box; run on
        // other keys it would interrupt typing.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && RefuseLapText(*spin))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TTrackWizard::ShowLimitChoice()
{
    // With the zoom range as source both groups are hidden. The lap and times stay in the choices
    // meanwhile, so switching back shows them again.
    const TrackLimitSource source = model_.choices.limitSource;
    for (const char* name : {"LapLabel", "LapSel"})
        if (auto* widget = WizPan->findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(source == TrackLimitSource::LapMarkers);
    for (const char* name : {"StartLabel", "EndLabel", "StartEdit", "EndEdit"})
        if (auto* widget = WizPan->findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(source == TrackLimitSource::AbsoluteTime);
}

} // namespace qyr::graphs
