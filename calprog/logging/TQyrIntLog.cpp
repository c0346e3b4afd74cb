/*
 * Edits a calibration's internal logging options. FillForm loads them into the controls and
 * params; thresholds and the switch input are written as their entry ends, while check boxes, rate
 * and log codes wait for the close. The first change goes through ConfirmChange, which clears
 * unchanged, and closeEvent then applies the settings and starts a timed reset pulse that closes
 * the window again when done. filling silences handlers while code sets the controls, committing
 * stops an entry being taken twice, and timerOn holds the window open during the pulse.
 */
#include "calprog/logging/TQyrIntLog.h"

#include "calprog/logging/LogSetupFile.h"
#include "calprog/logging/LoggingHost.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TypedValue.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/OptionList.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace qyr::logging {

namespace {

// The multi-timer's registration of the reset pulse.
constexpr int IntLogRefreshTimer = 5;
constexpr const char* ClearLogQuestion =
    "Changing any logging parameters will clear the log. Do you wish to continue?";
constexpr const char* SetupFilter = "Logging Setup Files|*.lsf";

// The existence of a link window counts as online; nothing is asked of the link itself.
bool Online()
{
    return model::CommsForm() != nullptr;
}

} // namespace

IntLogRateSpin::IntLogRateSpin(TQyrIntLog* form, QWidget* parent) : QSpinBox(parent), form(form)
{
    // The same limits as the form's two click handlers, so typing cannot pass what the arrows stop
    // at.
    setRange(1, 255);
}

// The base stepBy is not called: the form's handlers change rate and then set the box. Ten steps
// up from a rate of 4 call the handler ten times, and it does nothing more once the rate is 1.
void IntLogRateSpin::stepBy(int steps)
{
    // Inverted: the up arrow shortens the period.
    for (int i = 0; i < std::abs(steps); ++i)
        steps > 0 ? form->ChangeRateSpinUpClick() : form->ChangeRateSpinDownClick();
}

IntLogGrid::IntLogGrid(TQyrIntLog* form, QWidget* parent) : TControlGrid(parent), form(form)
{
    SetFixedCols(0);
    SetFixedRows(0);
    SetColCount(2);
    SetRowCount(IntLogChannels);
    // The two columns take 63 + 120 = 183 pixels of the 190 that BuildControls gives the grid.
    SetColWidth(0, 63);
    SetColWidth(1, 120);
    // Every channel in view.
    SetDefaultRowHeight(19);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void IntLogGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state)
{
    TControlGrid::DrawCell(painter, col, row, rect, state);
    QString text;
    if (col == 0) {
        text = ui::ToQString(ChannelLabel(row));
        painter.setPen(row < IntLogFastChannels ? Qt::red : Qt::blue);
    } else {
        const auto* d = form->calibration.Definition();
        // params holds -1 for a channel without a known parameter; a lookup that finds nothing is
        // drawn as Undefined.
        const auto* p = d ? d->GetParam(form->params[std::size_t(row)]) : nullptr;
        text = p ? ui::ToQString(p->Name()) : QStringLiteral("Undefined");
        painter.setPen(Qt::black);
    }
    painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The painter is the caller's, so the pen goes back to black and the red or blue does not
    // carry over.
    painter.setPen(Qt::black);
}

void IntLogGrid::NewSelection()
{
    TControlGrid::NewSelection();
    form->NewSelection();
}

// ParamBox is a child of the grid, so focus passing to it is still work on a channel and the notes
// stay. Focus going elsewhere replaces them with the duplicate warnings.
void IntLogGrid::focusOutEvent(QFocusEvent* event)
{
    TControlGrid::focusOutEvent(event);
    if (!form->ParamBox->hasFocus())
        form->ParamBoxExit();
}

// The controls come first, because the stored naming and the parameter names are put straight into
// them, and FillForm comes last. A failed registry read is not fatal: what was not read keeps its
// initial value.
TQyrIntLog::TQyrIntLog(QWidget* owner, model::CalibrationRef calibration,
                       const LoggingContext& context)
    : QDialog(owner), calibration(calibration), context(context)
{
    setWindowTitle("Logging Setup");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(598, 381);
    setFont(ui::FormFont());
    BuildControls();
    model::RegFunc registry(model::BaseKey);
    try {
        registry.ReadWriteInteger(model::RegLayout::Logging, model::RegLayout::LNType, false,
                                  &namingType);
        registry.ReadWriteString(model::RegLayout::Logging, model::RegLayout::CustomFName, false,
                                 &customNameRead);
    } catch (const model::ERegistryException&) {
    }
    // A stored number outside the three choices is brought to the nearest: 7 becomes 2, the custom
    // name.
    namingType = std::clamp(namingType, 0, 2);
    (namingType == 0 ? ManualRB : namingType == 1 ? DateRB : CustomRB)->setChecked(true);
    CNEdit->setText(ui::ToQString(customNameRead));
    CNEdit->setEnabled(namingType == 2);
    if (const auto* d = calibration.Definition()) {
        // Sorting loses the definition's order, so each name carries its parameter index, which
        // becomes the item's data and is what params stores. The stable sort keeps equal names in
        // definition order.
        std::vector<std::pair<QString, int>> names;
        for (int i = 0; i < d->ParamCount(); ++i)
            if (const auto* p = d->GetParam(i))
                names.emplace_back(ui::ToQString(p->Name()), i);
        std::stable_sort(names.begin(), names.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, index] : names)
            ParamBox->addItem(name, index);
    }
    FillForm();
}

TQyrIntLog::~TQyrIntLog()
{
    ui::DisconnectChildrenFrom(*this);
    // The pulse's second tick would write an option of a calibration that may be gone.
    if (timerOn)
        if (editors::EditorHost* host = context.editorHost)
            host->RemoveTimer(IntLogRefreshTimer);
    // A box that still has the focus reports its entry finished as the children go, after this
    // window's own part is gone: nothing of it may answer then.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// The signals are connected here, before FillForm enters the first values. Handlers that also fire
// on a value set in code therefore test filling, and the others use signals sent for user actions.
void TQyrIntLog::BuildControls()
{
    auto box = [this](const char* name, const char* title, QRect r) {
        auto* g = new QGroupBox(QString::fromLatin1(title), this);
        g->setObjectName(name);
        g->setGeometry(r);
        return g;
    };
    LogSetupGB = box("LogSetupGB", "Options", {8, 4, 185, 170});
    ConditionsGB = box("ConditionsGB", "Conditions", {8, 178, 185, 150});
    ParamsGB = box("ParamsGB", "Logged Parameters", {200, 4, 200, 324});
    NotesGB = box("NotesGB", "Selection Notes", {406, 4, 185, 190});
    NamingGB = box("NamingGB", "Log File Naming", {406, 198, 185, 130});
    RateGB = box("RateGB", "Rate", {4, 332, 404, 45});
    auto check = [](QGroupBox* g, const char* name, const char* text, int y) {
        auto* c = new QCheckBox(QString::fromLatin1(text), g);
        c->setObjectName(name);
        c->setGeometry(8, y, 170, 18);
        return c;
    };
    LogAlwaysCB = check(LogSetupGB, "LogAlwaysCB", "Log always", 18);
    LogRunningCB = check(LogSetupGB, "LogRunningCB", "Log only if engine running", 38);
    LoopLogCB = check(LogSetupGB, "LoopLogCB", "Loop logging", 58);
    SwitchCB = check(LogSetupGB, "SwitchCB", "Log switch", 78);
    PBWCB = check(LogSetupGB, "PBWCB", "Log PBW", 98);
    // clicked is not sent by setChecked, so filling the boxes neither marks the window changed nor
    // raises the question about clearing the log.
    for (QCheckBox* c : {LogAlwaysCB, LogRunningCB, LoopLogCB, SwitchCB, PBWCB})
        connect(c, &QCheckBox::clicked, this, &TQyrIntLog::LogAlwaysCBClick);
    SwitchLabel = new QLabel("Log Switch Input", LogSetupGB);
    SwitchLabel->setGeometry(8, 120, 170, 16);
    LogSwitchCB = new QComboBox(LogSetupGB);
    LogSwitchCB->setObjectName("LogSwitchCB");
    LogSwitchCB->setGeometry(8, 138, 170, 22);
    connect(LogSwitchCB, &QComboBox::activated, this, &TQyrIntLog::LogSwitchCBChange);
    // It lies on the same rectangle as the combo box. FillForm swaps the two when the switch
    // option has no list of values.
    LogSwitchVEdit = new components::TVEdit(LogSetupGB);
    LogSwitchVEdit->setObjectName("LogSwitchVEdit");
    LogSwitchVEdit->setGeometry(8, 138, 170, 22);
    LogSwitchVEdit->SetEditType(components::etInteger);
    // A signed byte: -128 to 127 (128 would be written and read back as -128).
    LogSwitchVEdit->SetMin(-128);
    LogSwitchVEdit->SetMax(127);
    LogSwitchVEdit->SetImposeLimits(true);
    LogSwitchVEdit->SetKeepsTypedText(true);
    LogSwitchVEdit->hide();
    connect(LogSwitchVEdit, &QLineEdit::editingFinished, this, &TQyrIntLog::LogSwitchVEditExit);

    const char* labels[4] = {"Load at least", "Throttle at least", "RPM at least", "VSS at least"};
    const char* names[4] = {"LoadEdit", "ThrottleEdit", "RPMEdit", "VSSEdit"};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromLatin1(labels[i]), ConditionsGB);
        l->setGeometry(8, 18 + 22 * i, 100, 20);
        auto* e = new components::TVEdit(ConditionsGB);
        e->setObjectName(names[i]);
        e->setGeometry(110, 18 + 22 * i, 68, 20);
        e->SetEditType(components::etFloat);
        // The window reads the threshold itself: an emptied box is refused, never written as 0.
        e->SetKeepsTypedText(true);
        e->setText("0");
        ConditionEdits[std::size_t(i)] = e;
        // i is captured by value, and the tag counts from 1: box 0 reports as 1 and box 3 as 4,
        // the range ConditionExit accepts.
        connect(e, &QLineEdit::editingFinished, this, [this, i] { ConditionExit(i + 1); });
    }
    auto* note =
        new QLabel("All of these thresholds must be exceeded before logging begins.", ConditionsGB);
    note->setWordWrap(true);
    note->setGeometry(8, 106, 170, 40);

    LogListGrid = new IntLogGrid(this, ParamsGB);
    LogListGrid->setObjectName("LogListGrid");
    // Both columns in full with their lines and frame, so column 1 never scrolls column 0 away.
    LogListGrid->setGeometry(5, 18, 190, 300);
    ParamBox = new QComboBox(LogListGrid);
    ParamBox->setObjectName("ParamBox");
    ParamBox->hide();
    ParamBox->installEventFilter(this);
    // activated is sent for a choice by the user and not for setCurrentIndex, so moving the box to
    // another row does not count as choosing.
    connect(ParamBox, &QComboBox::activated, this,
            [this](int i) { ChooseParam(LogListGrid->Row(), ParamBox->itemData(i).toInt()); });

    NotesMemo = new QPlainTextEdit(NotesGB);
    NotesMemo->setObjectName("NotesMemo");
    NotesMemo->setReadOnly(true);
    // The parameters under a note are indented by a tab: a short one keeps their names whole.
    NotesMemo->setTabStopDistance(16);
    NotesMemo->setGeometry(8, 18, 170, 164);

    ManualRB = new QRadioButton("&Manual", NamingGB);
    DateRB = new QRadioButton("Date (DD/MM/YY_XXX)", NamingGB);
    CustomRB = new QRadioButton("Custom (CustomName_XXX)", NamingGB);
    int y = 18, tag = 0;
    for (QRadioButton* r : {ManualRB, DateRB, CustomRB}) {
        r->setObjectName(tag == 0 ? "ManualRB" : tag == 1 ? "DateRB" : "CustomRB");
        r->setGeometry(6, y, 177, 20);
        // tag is captured by value because the loop goes on counting it: the three buttons set
        // namingType to 0, 1 and 2.
        connect(r, &QRadioButton::clicked, this, [this, tag] {
            namingType = tag;
            CNEdit->setEnabled(tag == 2);
        });
        y += 24;
        ++tag;
    }
    CNEdit = new QLineEdit(NamingGB);
    CNEdit->setObjectName("CNEdit");
    CNEdit->setGeometry(8, 92, 170, 22);

    ChangeRateSpin = new IntLogRateSpin(this, RateGB);
    ChangeRateSpin->setObjectName("ChangeRateSpin");
    ChangeRateSpin->setGeometry(6, 16, 46, 22);
    // A rate typed into the box is a change like the arrows'.
    connect(ChangeRateSpin, &QSpinBox::valueChanged, this, [this](int value) {
        // A value equal to rate is an echo and needs no question. After a refusal rate stays as it
        // was, and rate, not the box, is what gets written and saved.
        if (filling || value == rate)
            return;
        if (!ConfirmChange())
            return;
        rate = value;
        ShowRates();
    });
    ChangeRateLabel = new QLabel("Change Rate", RateGB);
    ChangeRateLabel->setGeometry(56, 18, 76, 18);
    FastLogRate = new QLabel(RateGB);
    FastLogRate->setObjectName("FastLogRate");
    FastLogRate->setGeometry(130, 10, 136, 16);
    SlowLogRate = new QLabel(RateGB);
    SlowLogRate->setObjectName("SlowLogRate");
    SlowLogRate->setGeometry(130, 26, 136, 16);
    RunTimeLabel = new QLabel(RateGB);
    RunTimeLabel->setObjectName("RunTimeLabel");
    RunTimeLabel->setGeometry(266, 18, 136, 16);

    auto button = [this](const char* name, const char* text, int x) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(name);
        b->setGeometry(x, 346, 42, 25);
        return b;
    };
    LoadButton = button("LoadButton", "Load", 414);
    SaveButton = button("SaveButton", "Save", 458);
    ResetButton = button("ResetButton", "Log Reset", 502);
    OKBtn = button("OKBtn", "OK", 546);
    ResetButton->setGeometry(414, 346 - 30, 86, 25);
    // None of the buttons commits the window: Return in a threshold or the rate ends that entry
    // only, and never opens Load's file dialog (the first button would otherwise be default).
    for (QPushButton* b : {LoadButton, SaveButton, ResetButton, OKBtn})
        b->setAutoDefault(false);
    connect(LoadButton, &QPushButton::clicked, this, &TQyrIntLog::LoadButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TQyrIntLog::SaveButtonClick);
    // Log Reset writes nothing at once: it marks the window changed, and the close then runs the
    // reset pulse.
    connect(ResetButton, &QPushButton::clicked, this, &TQyrIntLog::LogAlwaysCBClick);
    // OK has no handler of its own, because closeEvent does the writing; the title bar's close
    // button has the same effect.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::close);
}

// Runs at creation and again after a setup is loaded. It rereads everything from the calibration
// and declares the window unchanged, so a caller that wants the close to apply must clear
// unchanged afterwards.
void TQyrIntLog::FillForm()
{
    filling = true;
    const auto* d = calibration.Definition();
    const auto* image = calibration.Image();
    options = d ? LocateLogOptions(*d) : IntLogOptions{};
    // Without a definition the option indexes become -1, which the rest of the fill treats as
    // options that do not exist.
    if (!d) {
        options.logCode.fill(-1);
        options.onOff.fill(-1);
        options.conditions.fill(-1);
    }
    // True needs the option, the image and a successful read. Callers set raw to 0 first, so a
    // failed read has a defined value where the result is ignored.
    auto rawOf = [&](int option, int& raw) {
        const auto* o = d ? d->GetOption(option) : nullptr;
        return o && image && image->ReadOption(*o, raw);
    };
    // The switch input: a list or a signed byte.
    const auto* input = d ? d->GetOption(options.switchInput) : nullptr;
    LogSwitchCB->setEnabled(input != nullptr);
    LogSwitchVEdit->setEnabled(input != nullptr);
    if (input) {
        int raw = 0;
        rawOf(options.switchInput, raw);
        const model::OptionList* list = d->GetOptionList(input->OptionListIndex());
        if (!list) {
            LogSwitchCB->hide();
            LogSwitchVEdit->show();
            // The cast gives the byte its sign: raw 200 shows as -56 and raw 255 as -1.
            ShowValue(LogSwitchVEdit, QString::number(int(int8_t(raw))));
        } else {
            LogSwitchCB->clear();
            for (int i = 0; i < list->Count(); ++i)
                LogSwitchCB->addItem(ui::ToQString(list->TextAt(i)));
            LogSwitchCB->setCurrentIndex(list->IndexOfValue(input->NormaliseRaw(raw)));
        }
    }
    // The channels from their log codes.
    for (int n = 0; n < IntLogChannels; ++n) {
        int raw = 0;
        // A log code that cannot be read leaves the channel at -1, which the grid draws as
        // Undefined and WriteLogCodes skips.
        params[std::size_t(n)] =
            rawOf(options.logCode[std::size_t(n)], raw) ? ParamOfLogCode(*d, raw) : -1;
    }
    // The order must match options.onOff, the same array in ApplySettings, and the list in
    // SaveButtonClick; a box out of place would read or write another option.
    QCheckBox* boxes[5] = {LogAlwaysCB, LogRunningCB, LoopLogCB, SwitchCB, PBWCB};
    bool anyBox = false;
    for (int i = 0; i < 5; ++i) {
        int raw = 0;
        const int option = options.onOff[std::size_t(i)];
        const bool present = d && d->GetOption(option);
        boxes[i]->setEnabled(present);
        anyBox = anyBox || present;
        // The option's text decides, so no raw value is assumed to mean on. When the read fails
        // the box keeps the mark it had.
        if (present && rawOf(option, raw))
            boxes[i]->setChecked(d->GetOption(option)->ValueText(raw) == "ON");
    }
    LogSetupGB->setVisible(anyBox);
    int raw = 0;
    const bool hasRate = d && d->GetOption(options.rate);
    // 10 stands in when the option is missing or unreadable. The clamp below is for the box alone:
    // filling is set, so the box's signal does not write back to rate.
    rate = hasRate && rawOf(options.rate, raw) ? raw : 10;
    RateGB->setVisible(hasRate);
    ChangeRateSpin->setEnabled(hasRate);
    ChangeRateLabel->setEnabled(hasRate);
    ChangeRateSpin->setValue(std::clamp(rate, 1, 255));
    // Needs both rate and params, so it follows the two steps that fill them.
    ShowRates();
    LogListGrid->FocusCell(0, 0);
    LogListGrid->SetActiveControl(nullptr);
    ParamBox->hide();
    unchanged = true;
    bool anyCondition = false;
    for (int i = 0; i < 4; ++i) {
        const int option = options.conditions[std::size_t(i)];
        // A threshold the calibration lacks takes no typing.
        ConditionEdits[std::size_t(i)]->setEnabled(d && d->GetOption(option));
        if (rawOf(option, raw)) {
            ShowValue(ConditionEdits[std::size_t(i)],
                      ui::ToQString(d->GetOption(option)->ValueText(raw)));
            anyCondition = true;
        }
    }
    ConditionsGB->setVisible(anyCondition);
    // Replaces the notes with the duplicate warnings for the channels just read.
    ParamBoxExit();
    LogListGrid->viewport()->update();
    filling = false;
}

void TQyrIntLog::ShowRates()
{
    std::array<int, IntLogChannels> sizes{};
    const auto* d = calibration.Definition();
    // Without a definition a channel counts with size 2, so the figures can still be worked out.
    for (int i = 0; i < IntLogChannels; ++i)
        sizes[std::size_t(i)] = d ? SampleSize(*d, params[std::size_t(i)]) : 2;
    // The qualification is needed: inside the class the plain name means this member function, not
    // the free one that calculates the texts.
    const IntLogRates r = logging::ShowRates(rate, sizes);
    FastLogRate->setText(ui::ToQString(r.fast));
    SlowLogRate->setText(ui::ToQString(r.slow));
    RunTimeLabel->setText(ui::ToQString(r.runTime));
}

// Asks at most once with a link present, since a yes clears unchanged and later calls return at
// once. A no sets cancelled and closes while unchanged is still true, so closeEvent writes neither
// settings nor log codes. After false the caller must not go on with its change.
bool TQyrIntLog::ConfirmChange()
{
    if (!unchanged)
        return true;
    if (Online() &&
        os::ShowMessage(ClearLogQuestion, model::MessageCaption(), os::MsgIcon::Information,
                        os::MsgButtons::YesNo) != os::MsgAnswer::Yes) {
        cancelled = true;
        close();
        return false;
    }
    unchanged = false;
    return true;
}

// Lengthens the period by one. The limit is tested before the question, so pressing at 255 neither
// asks nor marks the window changed.
void TQyrIntLog::ChangeRateSpinDownClick()
{
    if (rate >= 255 || !ConfirmChange())
        return;
    ++rate;
    // setValue sends valueChanged at once; the flag keeps that handler from treating it as a typed
    // rate.
    filling = true;
    ChangeRateSpin->setValue(rate);
    filling = false;
    ShowRates();
}

// The counterpart of ChangeRateSpinDownClick: it shortens the period and stops silently at 1.
void TQyrIntLog::ChangeRateSpinUpClick()
{
    if (rate <= 1 || !ConfirmChange())
        return;
    --rate;
    filling = true;
    ChangeRateSpin->setValue(rate);
    filling = false;
    ShowRates();
}

void TQyrIntLog::ShowLines(const std::vector<std::string>& lines)
{
    NotesMemo->clear();
    for (const std::string& line : lines)
        NotesMemo->appendPlainText(ui::ToQString(line));
}

std::string TQyrIntLog::Notes() const
{
    return ui::FromQString(NotesMemo->toPlainText());
}

// The choice box is shown over column 1 only; in column 0 it is taken off the grid and hidden. It
// must be set to the row's parameter before it appears.
void TQyrIntLog::NewSelection()
{
    if (LogListGrid->Col() != 1) {
        LogListGrid->SetActiveControl(nullptr);
        ParamBox->hide();
        return;
    }
    const int row = LogListGrid->Row();
    // findData gives -1 for an undefined channel, and the box then shows no choice.
    ParamBox->setCurrentIndex(ParamBox->findData(params[std::size_t(row)]));
    LogListGrid->SetActiveControl(ParamBox);
    if (const auto* d = calibration.Definition())
        if (d->GetOption(options.logCode[std::size_t(row)]))
            ShowLines(ShowEntryNotes(*d, params, row).lines);
}

// The choice goes into params first, so that ShowEntryNotes judges it together with the other
// channels. The parameter it returns has the last word and may differ from the one chosen. The
// confirmation can come last because nothing is written yet: after a no, cancelled keeps params
// out of the calibration.
void TQyrIntLog::ChooseParam(int row, int parameter)
{
    const auto* d = calibration.Definition();
    if (!d || row < 0 || row >= IntLogChannels)
        return;
    const QPointer<TQyrIntLog> alive(this);
    params[std::size_t(row)] = parameter;
    const EntryNotes notes = ShowEntryNotes(*d, params, row);
    params[std::size_t(row)] = notes.parameter;
    NotesMemo->clear();
    if (d->GetOption(options.logCode[std::size_t(row)]))
        ShowLines(notes.lines);
    ShowRates();
    LogListGrid->viewport()->update();
    ConfirmChange();
}

void TQyrIntLog::ParamBoxExit()
{
    if (const auto* d = calibration.Definition())
        ShowLines(DuplicateWarnings(*d, params));
}

// committing stays true for the life of this object, so the early returns of the functions that
// use it release the flag as well.
TQyrIntLog::CommitGuard::CommitGuard(TQyrIntLog* window) : window(window)
{
    window->committing = true;
}

TQyrIntLog::CommitGuard::~CommitGuard()
{
    // The window may have gone while a box was up.
    if (window)
        window->committing = false;
}

// Takes one threshold from its box to the calibration. An untouched box or a commit under way ends
// it early; a refused entry puts the calibration's value back in the box. An accepted one is
// written, the command queue is waited for, and the box is filled again from the image.
void TQyrIntLog::WriteCondition(int option, components::TVEdit* edit)
{
    const auto* d = calibration.Definition();
    const auto* o = d ? d->GetOption(option) : nullptr;
    if (!o)
        return;
    // Left or confirmed as the window filled it, the box was not typed into: nothing is sent (a
    // value shown rounded would not even read back as the option's own).
    if (ShowsTheValueGiven(edit) || committing)
        return;
    // The refusal's box takes the focus, and the box's leaving would report the entry again.
    const CommitGuard once(this);
    // Messages and the wait for the queue run events, during which the window can go. alive is
    // tested after these before a member is used.
    const QPointer<TQyrIntLog> alive(this);
    // The value typed, or nothing and the reason: never the box's minimum for a typo, nor the
    // nearest limit or step of the option.
    const std::optional<double> typed = editors::CommitTypedValue(*edit);
    const std::optional<int> typedRaw =
        typed && alive ? editors::TypedRawOrSay(*o, *typed) : std::nullopt;
    if (!alive)
        return;
    if (!typedRaw) {
        int raw = 0;
        if (const auto* image = calibration.Image(); image && image->ReadOption(*o, raw))
            ShowValue(edit, ui::ToQString(o->ValueText(raw)));
        return;
    }
    model::WriteOptionValue(option, *typedRaw);
    if (link::MainWindowServices* main = context.linkHost)
        main->WaitForCommandQueue();
    QApplication::processEvents();
    if (!alive)
        return;
    int raw = 0;
    // Showing what the image now holds also records it in shownValues, so the next exit from the
    // box sees nothing typed and writes nothing.
    if (const auto* image = calibration.Image(); image && image->ReadOption(*o, raw))
        ShowValue(edit, ui::ToQString(o->ValueText(raw)));
    model::OptionChanged(option);
}

void TQyrIntLog::ShowValue(components::TVEdit* edit, const QString& text)
{
    edit->setText(text);
    // The box's own text is recorded, not the argument, because the box may change what it is
    // given and the later comparison is with the box.
    shownValues[edit] = edit->text();
}

// True when the box still holds what ShowValue put there, either as given or in the box's own
// format. A box never filled, or one holding a refused entry, counts as typed into, even if its
// text looks the same.
bool TQyrIntLog::ShowsTheValueGiven(const components::TVEdit* edit) const
{
    const auto found = shownValues.find(edit);
    if (found == shownValues.end() || !edit->RefusedEntry().isEmpty())
        return false;
    // Return puts the box's text in the box's own format before the box is read.
    const std::string validated =
        components::ValidateText(edit->Settings(), ui::FromQString(found->second)).Text;
    return edit->text() == found->second || edit->text() == ui::ToQString(validated);
}

// Tags 1 to 4 map to indexes 0 to 3, in the order BuildControls made the boxes: tag 3 is the RPM
// threshold.
void TQyrIntLog::ConditionExit(int tag)
{
    if (filling || tag < 1 || tag > 4)
        return;
    WriteCondition(options.conditions[std::size_t(tag - 1)], ConditionEdits[std::size_t(tag - 1)]);
}

void TQyrIntLog::LogSwitchCBChange(int position)
{
    const auto* d = calibration.Definition();
    const auto* o = d ? d->GetOption(options.switchInput) : nullptr;
    const model::OptionList* list = o ? d->GetOptionList(o->OptionListIndex()) : nullptr;
    if (filling || !list || position < 0)
        return;
    // The position in the list is not the raw value: the list translates it, as IndexOfValue did
    // the other way when the box was filled.
    model::WriteOptionValue(options.switchInput, list->ValueAt(position));
    model::OptionChanged(options.switchInput);
    editors::CalibrationChanged(context.editorHost);
}

// The counterpart of WriteCondition for a switch option without a list. A refused entry is
// replaced by the calibration's value, read as a signed byte as in FillForm.
void TQyrIntLog::LogSwitchVEditExit()
{
    if (filling || !calibration.Definition() ||
        !calibration.Definition()->GetOption(options.switchInput))
        return;
    if (ShowsTheValueGiven(LogSwitchVEdit) || committing)
        return;
    const CommitGuard once(this);
    const QPointer<TQyrIntLog> alive(this);
    // A typo, a fraction or a number beyond the box's limits is refused with the reason, not
    // written as the box's minimum, rounded or clamped.
    const std::optional<double> typed = editors::CommitTypedValue(*LogSwitchVEdit);
    if (!alive)
        return;
    if (!typed) {
        int raw = 0;
        const auto* o = calibration.Definition()->GetOption(options.switchInput);
        const auto* image = calibration.Image();
        if (o && image && image->ReadOption(*o, raw))
            ShowValue(LogSwitchVEdit, QString::number(int(int8_t(raw))));
        return;
    }
    // Recorded before the write, because Return and the later loss of focus both report the entry
    // finished, and the second report must find nothing new.
    shownValues[LogSwitchVEdit] = LogSwitchVEdit->text();
    model::WriteOptionValue(options.switchInput, int(*typed));
    model::OptionChanged(options.switchInput);
    editors::CalibrationChanged(context.editorHost);
}

// Shared by the five check boxes and the Log Reset button. The boxes are read when the window
// closes, so here the change is just confirmed.
void TQyrIntLog::LogAlwaysCBClick()
{
    ConfirmChange();
}

// Writes the code of each channel that has an option, a known parameter and an address with a log
// code, whether or not it was changed. Other channels keep the code they have in the calibration.
void TQyrIntLog::WriteLogCodes()
{
    const auto* d = calibration.Definition();
    if (!d)
        return;
    for (int n = 0; n < IntLogChannels; ++n) {
        const int option = options.logCode[std::size_t(n)];
        const auto* p = d->GetParam(params[std::size_t(n)]);
        if (!d->GetOption(option) || !p)
            continue;
        if (const auto code = LogCodeOf(p->Address())) {
            model::WriteOptionValue(option, *code);
            model::OptionChanged(option);
        }
    }
}

// Writes what the close has to apply and starts the reset pulse. TimerTimer finishes it, and
// closeEvent learns from timerOn that it must wait.
void TQyrIntLog::ApplySettings()
{
    const auto* d = calibration.Definition();
    const auto* image = calibration.Image();
    if (!d || !image)
        return;
    QCheckBox* boxes[5] = {LogAlwaysCB, LogRunningCB, LoopLogCB, SwitchCB, PBWCB};
    for (int i = 0; i < 5; ++i) {
        const int option = options.onOff[std::size_t(i)];
        const auto* o = d->GetOption(option);
        int raw = 0;
        if (!o || !boxes[i]->isEnabled() || !image->ReadOption(*o, raw))
            continue;
        // An option is written when box and calibration disagree, by stepping its raw value once;
        // agreement sends nothing.
        if (boxes[i]->isChecked() != (o->ValueText(raw) == "ON")) {
            model::WriteOptionValue(option, o->StepRaw(raw, 1));
            model::OptionChanged(option);
        }
    }
    if (d->GetOption(options.rate)) {
        model::WriteOptionValue(options.rate, rate);
        model::OptionChanged(options.rate);
    }
    // The pulse starts from 0, so the step made at the first tick is a real change.
    if (d->GetOption(options.reset)) {
        model::WriteOptionValue(options.reset, 0);
        model::OptionChanged(options.reset);
    }
    editors::CalibrationChanged(context.editorHost);
    // Without a host there is no timer: timerOn stays false and closeEvent closes the window
    // straight away.
    if (editors::EditorHost* host = context.editorHost) {
        timerOn = true;
        host->AddTimer(250, IntLogRefreshTimer, [this] { TimerTimer(); });
    }
}

// Runs twice for one pulse. At the first tick unchanged is false: reset is stepped up from 0 and
// the timer is set again. At the second, unchanged is true: reset goes to 0, up and back to 0, and
// the window closes.
void TQyrIntLog::TimerTimer()
{
    editors::EditorHost* host = context.editorHost;
    if (host)
        host->RemoveTimer(IntLogRefreshTimer);
    // Must be cleared before close(), or closeEvent would take the pulse as still running and
    // ignore the event.
    timerOn = false;
    const auto* d = calibration.Definition();
    const auto* reset = d ? d->GetOption(options.reset) : nullptr;
    if (!unchanged) {
        if (reset) {
            model::WriteOptionValue(options.reset, reset->StepRaw(0, 1));
        } else if (model::LinkWindow* link = model::CommsForm()) {
            // Without a reset option the pulse is sent over the link as the parameter named Log
            // Reset, and is left out if the definition has none.
            const int parameter = d ? model::ParamIndexByName(*d, "Log Reset") : -1;
            if (parameter >= 0)
                link->SendParameter(parameter, 128);
        }
        // Sends the next tick to the closing branch, and also keeps the close that follows from
        // applying the settings and starting another pulse.
        unchanged = true;
        if (host) {
            timerOn = true;
            host->AddTimer(250, IntLogRefreshTimer, [this] { TimerTimer(); });
        }
        return;
    }
    if (reset) {
        model::WriteOptionValue(options.reset, 0);
        model::WriteOptionValue(options.reset, reset->StepRaw(0, 1));
        model::WriteOptionValue(options.reset, 0);
    }
    close();
}

// Runs on every close that gets past the pending entries, after a refusal too, because the naming
// belongs to the program's registry and not to the log. LastAFN is emptied first when the
// numbering has to restart.
void TQyrIntLog::StoreNaming()
{
    const std::string name = ui::FromQString(CNEdit->text());
    model::RegFunc registry(model::BaseKey);
    try {
        // The type read at creation is not compared: a changed custom name alone restarts.
        if (LogNamingRestarts(2, customNameRead, namingType, name)) {
            std::string empty;
            registry.ReadWriteString(model::RegLayout::Logging, model::RegLayout::LastAFN, true,
                                     &empty);
        }
        int type = namingType;
        std::string custom = name;
        registry.ReadWriteInteger(model::RegLayout::Logging, model::RegLayout::LNType, true, &type);
        registry.ReadWriteString(model::RegLayout::Logging, model::RegLayout::CustomFName, true,
                                 &custom);
    } catch (const model::ERegistryException&) {
        // The naming stays as it was stored.
    }
}

// Called for key presses, despite its name. An open list and Alt+Tab keep their usual behaviour.
bool TQyrIntLog::ParamBoxKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (!tab || (modifiers & Qt::AltModifier) || ParamBox->view()->isVisible())
        return false;
    // Qt reports Shift+Tab as Backtab, so both forms are tested. In the first and last rows the
    // move is clamped but the key is still consumed, so focus stays on the box.
    const bool back = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
    const int row = LogListGrid->Row();
    LogListGrid->SetRow(back ? std::max(row - 1, 0) : std::min(row + 1, IntLogChannels - 1));
    // A move in code reports no new selection: ParamBox goes over the new row here.
    NewSelection();
    ParamBox->setFocus();
    return true;
}

bool TQyrIntLog::eventFilter(QObject* watched, QEvent* event)
{
    // Tab moves between channels instead of leaving the grid.
    if (watched == ParamBox && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ParamBoxKeyUp(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Saves what the window shows, applied or not: rate, boxes and channels come from the controls and
// params, while the image is passed along for the settings not held there.
void TQyrIntLog::SaveButtonClick()
{
    const auto* d = calibration.Definition();
    if (!d)
        return;
    const std::optional<std::string> fileName =
        ChooseSetupFile(ui::FileDialog::Mode::Save, "Save Log Setup");
    if (!fileName)
        return;
    LogSetupWindowState shown;
    shown.rate = rate;
    shown.onOff = {LogAlwaysCB->isChecked(), LogRunningCB->isChecked(), LoopLogCB->isChecked(),
                   SwitchCB->isChecked(), PBWCB->isChecked()};
    const LogSetup setup = MakeLogSetup(*d, calibration.Image(), options, shown, params);
    try {
        // The library object is declared before the file that uses it, so it is destroyed after
        // it.
        model::DLLInterface dll;
        LogSetupFile file(dll);
        if (!file.Write(setup, *fileName))
            os::ShowMessage(file.Error(), model::MessageCaption(), os::MsgIcon::Warning);
    } catch (const model::DLLErr&) {
        // The missing library was reported.
    }
}

void TQyrIntLog::LoadButtonClick()
{
    if (!calibration.Definition())
        return;
    if (const std::optional<std::string> fileName =
            ChooseSetupFile(ui::FileDialog::Mode::Open, "Open Log Setup"))
        LoadSetup(*fileName);
}

// Empty when the user cancels or when the window goes while the dialog is open, so a caller
// holding a name also knows the window is alive. The folder and the result pass through QFile
// because the program keeps paths as 8-bit strings.
std::optional<std::string> TQyrIntLog::ChooseSetupFile(ui::FileDialog::Mode mode, const char* title)
{
    ui::FileDialog dialog(mode);
    dialog.SetTitle(title);
    dialog.SetFilter(SetupFilter);
    dialog.SetDefaultExtension("*.lsf");
    dialog.SetFolder(
        QFile::decodeName(QByteArray::fromStdString(CalibrationsFolder(context.loggingHost))));
    const QPointer<TQyrIntLog> alive(this);
    if (!dialog.Execute(this) || !alive)
        return std::nullopt;
    return QFile::encodeName(dialog.FileName()).toStdString();
}

// The file is read and matched to the definition in full before anything is written, so an
// unreadable file changes nothing. It asks its own question instead of calling ConfirmChange,
// because a no there would close the window.
void TQyrIntLog::LoadSetup(const std::string& fileName)
{
    std::optional<LogSetup> setup;
    std::string error;
    try {
        model::DLLInterface dll;
        LogSetupFile file(dll);
        setup = file.Read(fileName);
        error = file.Error();
    } catch (const model::DLLErr&) {
        return;
    }
    if (!setup) {
        os::ShowMessage(error, model::MessageCaption(), os::MsgIcon::Warning);
        return;
    }
    const auto* d = calibration.Definition();
    if (!d)
        return;
    const LogSetupPlan plan = MatchLogSetup(*d, *setup);
    // Online the log may be cleared only once the user agreed, and before anything is written;
    // No leaves the calibration and the window as they were.
    if (unchanged && Online() &&
        os::ShowMessage(ClearLogQuestion, model::MessageCaption(), os::MsgIcon::Information,
                        os::MsgButtons::YesNo) != os::MsgAnswer::Yes)
        return;
    const QPointer<TQyrIntLog> alive(this);
    for (const LogSetupWrite& w : plan.settings) {
        model::WriteOptionValue(w.option, w.raw);
        if (link::MainWindowServices* main = context.linkHost)
            main->WaitForCommandQueue();
        // The wait can end with the window gone; the remaining settings are then not written.
        if (!alive)
            return;
        model::OptionChanged(w.option);
    }
    for (const LogSetupWrite& w : plan.codes) {
        model::WriteOptionValue(w.option, w.raw);
        model::OptionChanged(w.option);
    }
    editors::CalibrationChanged(context.editorHost);
    // Fills the controls from what the writes left in the calibration, so the window shows the
    // stored values and not the file's.
    FillForm();
    // Confirmed above: the close applies the window's state and pulses the reset.
    unchanged = false;
    LogListGrid->viewport()->update();
}

// May run twice for one close. With changes made, the first pass applies them, starts the pulse
// and ignores the event; TimerTimer then calls close() with unchanged set, and the second pass
// accepts.
void TQyrIntLog::closeEvent(QCloseEvent* event)
{
    if (timerOn) {
        event->ignore(); // the pulse closes the window when it ends
        return;
    }
    // An entry typed and not yet ended is taken, or refused with the reason, as Return would.
    const QPointer<TQyrIntLog> alive(this);
    for (int tag = 1; tag <= 4 && alive; ++tag)
        if (ConditionEdits[std::size_t(tag - 1)]->isEnabled())
            ConditionExit(tag);
    // isHidden asks whether the box itself was hidden, which still gives the right answer when the
    // whole window is not on screen.
    if (alive && !LogSwitchVEdit->isHidden())
        LogSwitchVEditExit();
    if (!alive)
        return;
    const bool apply = !unchanged;
    if (apply)
        ApplySettings();
    // After a refused question the channels chosen in the window must not reach the calibration.
    // Without changes the codes are still written.
    if (!cancelled)
        WriteLogCodes();
    StoreNaming();
    if (apply && timerOn) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::closeEvent(event);
}

} // namespace qyr::logging
