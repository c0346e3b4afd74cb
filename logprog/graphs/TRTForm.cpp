/*
 * Shows live data from an automation server as scrolling plots with a grid of latest values.
 * Connect starts the server and loads a setup; EditSetup takes the plot choices, assigns slots,
 * registers the channels and starts PlotTimer. A tick then polls a batch into data_, draws it
 * through QtRTSurface onto image_, and has RTImage copy that picture to the screen. running_ and
 * paused_ together decide whether the timer may restart. Message boxes and dialogs run event loops
 * in which the form can be closed and deleted, so several methods check a QPointer before going
 * on. Closing deletes the channels first and then terminates the server.
 */
#include "logprog/graphs/TRTForm.h"

#include "logprog/graphs/TRTSetup.h"

#include "logprog/model/VelmoraImport.h"
#include "logprog/model/Vorn99Procs.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace qyr::graphs {

namespace {

// In milliseconds. It is also a marker: PlotTimerTick recognises the first tick after EditSetup by
// this value and then switches to PlotInterval.
constexpr int FirstPlotInterval = 500;
constexpr int PlotInterval = 20;
constexpr int StatusInterval = 1000;
// PaintAxes right-aligns its labels within the first 29 of these 35 pixels, which leaves a gap of
// 6 before the picture.
constexpr int AxisWidth = 35;
// "Any other result" of ConnectToECU is asked again at most this often, then counts as 0.
constexpr int ConnectRepeats = 3;

void ErrorBox(const std::string& text)
{
    os::ShowMessage(text, "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
}

QColor ColourOf(int index)
{
    const RTColour c = RTColourOf(index);
    return QColor(c.r, c.g, c.b);
}

// A widget that paints through its owner.
class PaintBox : public QWidget
{
public:
    PaintBox(std::function<void(QWidget&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint))
    {}

protected:
    void paintEvent(QPaintEvent*) override { paint_(*this); }

private:
    std::function<void(QWidget&)> paint_;
};

// Both paths are resolved first, so that "..", links and different spellings compare equal. The
// file must lie directly in the folder; one in a subfolder gives false, and so does a folder that
// can't be resolved.
bool InsideFolder(const std::string& file, const std::string& folder)
{
    std::error_code error;
    const auto parent =
        std::filesystem::weakly_canonical(std::filesystem::path(file), error).parent_path();
    const auto base = std::filesystem::weakly_canonical(std::filesystem::path(folder), error);
    return !error && parent == base;
}

} // namespace

// The tick's drawing on the picture.
class QtRTSurface : public RTSurface
{
public:
    explicit QtRTSurface(TRTForm& form) : form_(form) {}

    // Draws one connected line in pieces of at most 64 points. With 100 points, the first piece
    // covers 0 to 63 and the second 63 to 99. Fewer than two points draw nothing.
    void Line(int colourIndex, const RTPoint* points, int count) override
    {
        // The painter lives for this call alone. An image takes one active painter at a time, and
        // ScrollPicture opens its own.
        QPainter painter(&form_.image_);
        painter.setPen(QPen(ColourOf(colourIndex), 1));
        std::array<QPoint, 64> chunk;
        // Drawn in pieces that share their end points, so nothing is allocated.
        for (int start = 0; start < count - 1;) {
            const int n = std::min<int>(int(chunk.size()), count - start);
            for (int i = 0; i < n; ++i)
                chunk[size_t(i)] = QPoint(points[start + i].x, points[start + i].y);
            painter.drawPolyline(chunk.data(), n);
            // Stepping by n - 1 repeats the last point as the next start, so no gap appears. The
            // loop condition guarantees n >= 2, so start always moves on.
            start += n - 1;
        }
    }

    // The argument goes unused because ScrollPicture reads the form's view_, which is the view
    // DrawTick hands to RTDrawTick.
    void Scroll(const RTView&) override { form_.ScrollPicture(); }

private:
    TRTForm& form_;
};

TRTForm::TRTForm(RealTimeHost& host, QWidget* parent)
    : QWidget(parent), host_(host),
      batch_(std::make_unique<std::array<automation::AutomationSamples, 3>>())
{
    setObjectName(QStringLiteral("TRTForm"));
    setWindowTitle(QStringLiteral("Real Time Plot"));
    // Closing the form also deletes it, which is why code that has shown a box or dialog must
    // check that the form still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    // Element 0 of a list is its channel count and the channel numbers follow, so each plot starts
    // with one entry, channel 0.
    for (RTChannelList& list : lists_)
        list = RTChannelList{1, 0};
    points_.reserve(RTSlotSamples);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    GWindow = new QFrame(Splitter);
    GWindow->setObjectName(QStringLiteral("GWindow"));
    yLabel = new PaintBox([this](QWidget& target) { PaintAxes(target); }, GWindow);
    yLabel->setObjectName(QStringLiteral("yLabel"));
    yLabel->setFixedWidth(AxisWidth);
    RTImage = new PaintBox(
        [this](QWidget& target) {
            QPainter painter(&target);
            painter.drawImage(0, 0, image_);
        },
        GWindow);
    RTImage->setObjectName(QStringLiteral("RTImage"));
    RTImage->setMinimumSize(200, 120);
    // The filter brings resizes and mouse presses on the picture to eventFilter. It can fire
    // before the constructor has finished, hence the null checks there.
    RTImage->installEventFilter(this);
    RTImage->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* graphLayout = new QHBoxLayout(GWindow);
    graphLayout->setContentsMargins(1, 1, 1, 1);
    graphLayout->setSpacing(0);
    graphLayout->addWidget(yLabel);
    graphLayout->addWidget(RTImage, 1);

    VWindow = new QWidget(Splitter);
    VWindow->setObjectName(QStringLiteral("VWindow"));
    ValuesGrid = new QTableWidget(1, 2, VWindow);
    ValuesGrid->setObjectName(QStringLiteral("ValuesGrid"));
    ValuesGrid->horizontalHeader()->hide();
    ValuesGrid->verticalHeader()->hide();
    ValuesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValuesGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ValuesGrid->setStyleSheet(QStringLiteral("QTableWidget { background: silver; }"));
    ValuesGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValuesGrid->viewport()->installEventFilter(this);
    auto* valuesLayout = new QVBoxLayout(VWindow);
    valuesLayout->setContentsMargins(0, 0, 0, 0);
    valuesLayout->addWidget(ValuesGrid);
    Splitter->addWidget(GWindow);
    Splitter->addWidget(VWindow);
    Splitter->setStretchFactor(0, 1);
    Splitter->setSizes({800, host_.ValuesPanelWidth()});

    RTSB = new QStatusBar(this);
    RTSB->setObjectName(QStringLiteral("RTSB"));
    RTSB->setSizeGripEnabled(false);
    statusPanel_ = new QLabel(RTSB);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    RTSB->addWidget(statusPanel_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Splitter, 1);
    layout->addWidget(RTSB);

    // Neither timer is started here. EditSetup starts this one, and UpdateStatus starts
    // StatusTimer.
    PlotTimer = new QTimer(this);
    PlotTimer->setObjectName(QStringLiteral("PlotTimer"));
    PlotTimer->setInterval(PlotInterval);
    connect(PlotTimer, &QTimer::timeout, this, [this] { PlotTimerTick(); });
    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName(QStringLiteral("StatusTimer"));
    StatusTimer->setInterval(StatusInterval);
    connect(StatusTimer, &QTimer::timeout, this, [this] { StatusTimerTick(); });

    RealTimePopup = new QMenu(this);
    RealTimePopup->setObjectName(QStringLiteral("RealTimePopup"));
    // Builds a menu entry. Logging and disconnecting go through the host's own actions, so the
    // popup and the host's commands run the same code.
    auto entry = [this](const char* name, const char* caption, std::function<void()> run) {
        QAction* action = RealTimePopup->addAction(QString::fromUtf8(caption));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, std::move(run));
    };
    entry("Options1", "&Options...", [this] { Options1Click(); });
    entry("StartLog1", "S&tart Log", [this] { TriggerHostAction(MainActionId::RealTimeStartLog); });
    entry("SaveLogFile1", "&Stop and Save Log File...",
          [this] { TriggerHostAction(MainActionId::RealTimeStopLog); });
    entry("Pause1", "&Pause", [this] { TogglePause(); });
    RealTimePopup->addSeparator();
    entry("Disconnect1", "&Disconnect",
          [this] { TriggerHostAction(MainActionId::RealTimeDisconnect); });
    connect(RTImage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RealTimePopup->popup(RTImage->mapToGlobal(at)); });

    resize(1000, 600);
    // resize sends no resize event while the window is hidden, so this direct call gives image_
    // its first size before anything is painted.
    Relayout();
}

TRTForm::~TRTForm()
{
    // Telling the host from the destructor covers deletion by the parent as well as an ordinary
    // close.
    host_.RealTimeWindowGone();
}

void TRTForm::TriggerHostAction(MainActionId id)
{
    if (QAction* action = host_.Action(id))
        action->trigger();
}

int TRTForm::TextHeight() const
{
    // Measured from the form's font, the one DrawTimeLabel uses, so the bands and the vertical
    // lines leave the right room for the time labels.
    return QFontMetrics(font()).height();
}

// Returns true once a setup is loaded. For two ECU families with a setup file at hand, that file
// is exported and sent to the server; otherwise the server is asked for its own configuration. An
// AutomationError from any server call ends in the single handler at the bottom.
bool TRTForm::Connect()
{
    QPointer<TRTForm> self(this);
    // Brings the program back in front after a server call and lets pending repaints run. User
    // input stays queued, so no click can start another action halfway through connecting.
    auto settle = [this] {
        host_.BringToFront();
        activateWindow();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        server_ = automation::CreateAutomationServer(automation::AutomationServerId);
        const std::string port = "COM" + std::to_string(host_.RealTimePort());
        const std::string baud = std::to_string(host_.RealTimeBaud());
        int repeats = 0;
        for (;;) {
            int32_t result = server_->ConnectToECU(port, baud);
            settle();
            if (result == 1)
                break;
            // Result 0 goes straight to the question. Any other failure is retried silently three
            // times, so the fourth such result in a row brings up the box; answering Yes starts
            // the count again.
            if (result != 0 && ++repeats <= ConnectRepeats)
                continue;
            repeats = 0;
            if (os::ShowMessage("Failed to connect to ECU. Retry?", "Warning", os::MsgIcon::Warning,
                                os::MsgButtons::YesNo) != os::MsgAnswer::Yes)
                return false;
        }

        std::string type, other;
        server_->GetECUType(type, other);
        // substr copes with a type shorter than four characters: it returns what there is, which
        // then matches neither family.
        const std::string family = type.substr(0, 4);
        const std::string setupFile = host_.CurrentSetupFile();
        logmodel::SessionHandle session = 0;
        if ((family == "Yabe" || family == "Zoki") && !setupFile.empty() &&
            std::filesystem::exists(setupFile) && logmodel::vlm::OpenSession(setupFile, session)) {
            // A file of this program's own in the temp folder, removed when the window closes.
            deleteExported_ = true;
            // The name is stored before the server is called, so closeEvent still removes the file
            // if SetupChange throws.
            exportedFile_ = os::MakeTempFile("ExpSetup");
            logmodel::vlm::ExportSession(exportedFile_, 1, session);
            logmodel::vlm::CloseSession(session);
            // A copy is passed, so exportedFile_ keeps the name to delete whatever the call does
            // to its argument.
            std::string file = exportedFile_;
            server_->SetupChange(file);
            const bool loaded = LoadSetup(exportedFile_);
            if (self)
                settle();
            return loaded;
        }

        // The server may write into the file offered or name another.
        const std::string offered = os::MakeTempFile("RTSetup");
        std::string file = offered;
        const int32_t result = server_->GetConfiguration(file);
        std::error_code ignored;
        // If the server named a file of its own, the offered one was not used and is removed at
        // once.
        if (file != offered)
            std::filesystem::remove(offered, ignored);
        if (result != 1) {
            std::filesystem::remove(offered, ignored);
            ErrorBox("Error getting setup from Vo95.");
            return false;
        }
        // The file must be read into setup_ before the block below deletes it. On failure
        // LoadSetup has already shown the reader's own message and closed the form.
        bool loaded = LoadSetup(file);
        if (!loaded)
            ErrorBox("Invalid configuration from Vo95.");
        // Only a file in this program's temp folder is its to delete.
        if (InsideFolder(file, os::TempFolder())) {
            std::error_code error;
            // remove returns false for a file that is already gone, so that case is reported as
            // well as a real error.
            if (!std::filesystem::remove(file, error) || error)
                ErrorBox("Could not delete temporary file.");
        }
        if (self)
            settle();
        return loaded;
    } catch (const automation::AutomationError&) {
        ErrorBox("Unable to load/setup Vo95 server");
        if (self)
            settle();
        return false;
    }
}

// On failure the form is closed, which also terminates the server. Callers must therefore make no
// further server calls after a false result.
bool TRTForm::LoadSetup(const std::string& file)
{
    std::string error;
    if (!LoadRTSetup(file, setup_, error)) {
        ErrorBox(error);
        close();
        return false;
    }
    return true;
}

// Takes new plot settings and restarts plotting from an empty graph. The channels registered
// earlier must already have been deleted, as Options1Click does, because Assign sets up the slots
// anew.
void TRTForm::EditSetup()
{
    // With running_ false, neither a mouse release nor a resize can restart the timer while the
    // dialog is open, and closeEvent won't try to delete channels.
    running_ = false;
    PlotTimer->stop();

    TRTSetup dialog(this);
    std::vector<std::string> names;
    for (const RTSetupChannel& channel : setup_.channels)
        names.push_back(channel.name);
    dialog.SetChannelNames(names);
    // The view counts in milliseconds and the dialog in seconds.
    dialog.SetPlotWidth(int(view_.plotWidth / 1000));
    dialog.SetGraphLines(plots_ - 1);
    dialog.SetLists(lists_);
    dialog.Init();
    QPointer<TRTForm> self(this);
    // Whatever closes it, its settings are taken.
    ui::ExecModal(dialog);
    if (!self)
        return;
    plots_ = dialog.GraphLinesIndex() + 1;
    lists_ = dialog.Lists();
    view_.plotWidth = int64_t(dialog.PlotWidth()) * 1000;
    // One scroll step is a tenth of the width, the same as one grid division: 30 s gives a
    // plotWidth of 30000 and a step of 3000.
    view_.step = view_.plotWidth / 10;

    const int slotCount = data_.Assign(setup_, lists_, plots_);
    // Slots are numbered from 1 and row 0 holds the time, so the grid needs one row more than
    // there are slots.
    ValuesGrid->setRowCount(slotCount + 1);
    // Without registration running_ stays false, and no later event starts the timer.
    if (!Register(true))
        return;
    running_ = true;
    // Recomputes the bands and the time range, which still belong to the old plot count and width.
    ResetGraph();
    yLabel->update();
    readPos_ = 0;
    SetStatus(QStringLiteral("Adding parameters"));
    PlotTimer->setInterval(FirstPlotInterval);
    if (!paused_)
        PlotTimer->start();
}

// Returns false without a server or on a server error. A partial success still returns true, after
// a box with the shortfall: 8 done out of 10 reports 2 parameters.
bool TRTForm::Register(bool add)
{
    if (!server_)
        return false;
    const std::vector<int32_t>& channels = data_.Registered();
    automation::AutomationChannels list{};
    // The server takes a fixed-size array, so channels beyond its size are left out.
    const int32_t count = int32_t(std::min<size_t>(channels.size(), list.size()));
    std::copy_n(channels.begin(), count, list.begin());
    // n is separate from count, so the comparison below holds whatever the call does to its
    // argument.
    int32_t n = count;
    try {
        const int32_t done =
            add ? server_->AddParameters(n, list) : server_->DeleteParameters(n, list);
        if (done < count)
            ErrorBox(std::string(add ? "Failed to add " : "Failed to delete ") +
                     std::to_string(count - done) + " parameters.");
        return true;
    } catch (const automation::AutomationError&) {
        ErrorBox(add ? "Error adding parameters." : "Error delete parameters.");
        return false;
    }
}

// Fetches one batch and stores it. After a server error the form is closed, so the caller must
// check both the form and running_ before going on.
void TRTForm::Poll()
{
    auto& [channels, raws, times] = *batch_;
    int32_t n = 0;
    try {
        n = server_->ParamList(readPos_, channels, raws, times);
    } catch (const automation::AutomationError&) {
        // Cleared before the box and the close, so that closeEvent doesn't try to delete channels
        // over a connection that has just failed.
        running_ = false;
        ErrorBox("Could not request data, connection to server may be lost.");
        close();
        return;
    }
    // Every entry of a batch the arrays hold is kept.
    if (n > 0)
        data_.Store(n, channels, raws, times);
    // Runs even for an empty batch. The time shown is that of the previous tick, because
    // PlotTimerTick updates lastSampleTime_ after drawing.
    RefreshValues();
}

void TRTForm::PlotTimerTick()
{
    // The timer is stopped on entry and restarted at the end, so a slow poll or an open message
    // box doesn't let ticks overlap or pile up.
    PlotTimer->stop();
    if (!running_ || !server_)
        return;
    if (PlotTimer->interval() == FirstPlotInterval)
        PlotTimer->setInterval(PlotInterval);
    QPointer<TRTForm> self(this);
    Poll();
    if (!self || !running_)
        return;
    try {
        DrawTick();
    } catch (const std::exception&) {
        // Said once; the plot stays stopped rather than boxing every tick.
        if (!plotFaultShown_) {
            plotFaultShown_ = true;
            ErrorBox("Exception raised within plotting routine");
        }
        return;
    }
    // Must follow DrawTick, which still draws from the samples in data_. The returned time feeds
    // the grid's time cell and the restart point in Relayout.
    lastSampleTime_ = data_.KeepLast(lastSampleTime_);
    RTImage->update();
    if (!paused_)
        PlotTimer->start();
}

void TRTForm::DrawTick()
{
    QtRTSurface surface(*this);
    RTDrawTick(data_, lists_, plots_, view_, surface, points_);
}

// Shifts the picture left by one step and prepares the freed strip. It expects view_ to hold the
// new range already, since the label's time is worked out back from view_.right.
void TRTForm::ScrollPicture()
{
    const int w = image_.width(), h = image_.height();
    if (w < 2 || h < 1)
        return;
    const int th = TextHeight();
    {
        // Draws the next division line at the right edge, so the shift carries it into place. The
        // braces end this painter before the pixels are written directly.
        QPainter painter(&image_);
        painter.setPen(Qt::lightGray);
        painter.drawLine(w - 1, 0, w - 1, h - th - 5);
    }
    // With 800 pixels, a step of 3000 and a width of 30000, dx is 80. The limits of 1 and w keep
    // the byte counts below from going negative, and the 64-bit product can't overflow.
    const int dx = int(
        std::clamp<int64_t>(int64_t(w) * view_.step / std::max<int64_t>(1, view_.plotWidth), 1, w));
    // Moved in place, row by row: no new picture per scroll.
    const int bytesPerPixel = image_.depth() / 8;
    for (int y = 0; y < h; ++y) {
        uchar* row = image_.scanLine(y);
        // Source and target overlap within the row, which memmove allows and memcpy does not.
        std::memmove(row, row + size_t(dx * bytesPerPixel), size_t((w - dx) * bytesPerPixel));
    }
    QPainter painter(&image_);
    painter.fillRect(w - dx, 0, dx, h, Qt::white);
    // Ended by hand because PlotGrid and DrawTimeLabel open their own painters on the same image.
    painter.end();
    // The grid is drawn on the new strip alone; the older part moved along with the pixels.
    PlotGrid(w - dx, w);
    // The label is centred one tenth in from the right, under the line that was just shifted,
    // where there is room for its right half.
    DrawTimeLabel(view_.right - view_.plotWidth / 10, w - w / 10);
}

void TRTForm::DrawTimeLabel(int64_t ms, int centreX)
{
    QPainter painter(&image_);
    painter.setFont(font());
    painter.setPen(Qt::black);
    const QString text = ui::ToQString(RTTimeLabel(ms));
    const int th = TextHeight();
    const int tw = painter.fontMetrics().horizontalAdvance(text);
    // drawText takes the baseline, so the ascent is added to the text's top. With a height of 400
    // and th of 16, the top is 382, just below the vertical lines, which end at 379.
    painter.drawText(centreX - tw / 2, image_.height() - th - 2 + painter.fontMetrics().ascent(),
                     text);
}

void TRTForm::PlotGrid(int x0, int x1)
{
    QPainter painter(&image_);
    for (int p = 0; p < plots_; ++p) {
        const RTBand band = view_.bands[size_t(p)];
        painter.setPen(Qt::black);
        painter.drawLine(x0, band.top, x1, band.top);
        painter.drawLine(x0, band.bottom, x1, band.bottom);
        painter.setPen(Qt::lightGray);
        for (int q = 1; q <= 3; ++q) {
            // Multiplying before dividing keeps the quarter lines exact: a band from 10 to 210
            // gets lines at 60, 110 and 160.
            const int y = band.top + (band.bottom - band.top) * q / 4;
            painter.drawLine(x0, y, x1, y);
        }
    }
}

// Resets the view to time 0 and draws an empty picture. The view must be set first, since the
// labels and the grid are worked out from it.
void TRTForm::ClearPlot()
{
    // The bands use the axis widget's height. It shares a row with the picture, so axis labels and
    // grid lines fall at the same heights.
    view_.bands = RTBands(plots_, yLabel->height(), TextHeight());
    view_.left = 0;
    view_.right = view_.plotWidth;
    image_.fill(Qt::white);
    const int w = image_.width(), h = image_.height(), th = TextHeight();
    {
        QPainter painter(&image_);
        painter.setPen(Qt::lightGray);
        for (int i = 1; i <= 9; ++i)
            painter.drawLine(i * w / 10, 0, i * w / 10, h - th - 5);
    }
    for (int i = 1; i <= 9; ++i)
        DrawTimeLabel(view_.left + i * (view_.right - view_.left) / 10, i * w / 10);
    PlotGrid(0, w);
    RTImage->update();
}

void TRTForm::ResetGraph()
{
    data_.ResetCounts();
    ClearPlot();
}

// Returns five texts from bottom to top. A plot with exactly one channel shows that channel's
// range, so 0 to 8000 gives steps of 2000; otherwise the axis runs from 0 to 100 percent. A single
// channel without a slot keeps the range 0 to 100, but without the percent sign.
std::vector<std::string> TRTForm::AxisTexts(int plot) const
{
    std::vector<std::string> texts;
    const RTChannelList& list = lists_[size_t(std::clamp(plot, 0, RTPlotCount - 1))];
    double minimum = 0, maximum = 100;
    const bool one = list[0] == 1;
    if (one) {
        const int s = data_.SlotOf(list[1]);
        if (s >= 1) {
            minimum = data_.Slot(s).minimum;
            maximum = data_.Slot(s).maximum;
        }
    }
    for (int i = 0; i <= 4; ++i) {
        const double v = minimum + (maximum - minimum) * i / 4;
        if (one) {
            texts.push_back(RTAxisLabel(v));
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f%%", v);
            texts.emplace_back(text);
        }
    }
    return texts;
}

void TRTForm::PaintAxes(QWidget& target)
{
    QPainter painter(&target);
    painter.fillRect(target.rect(), palette().window());
    QFont small = font();
    small.setPointSize(7);
    painter.setFont(small);
    painter.setPen(Qt::black);
    const int th = painter.fontMetrics().height();
    for (int p = 0; p < plots_; ++p) {
        const RTBand band = view_.bands[size_t(p)];
        const std::vector<std::string> texts = AxisTexts(p);
        for (int i = 0; i <= 4; ++i) {
            // Centres the text on its grid line. For a band from 0 to 200 and a text height of 10,
            // the top label would start at -5, so it is held at 2 to stay visible.
            const int y = std::max(2, band.bottom - i * (band.bottom - band.top) / 4 - th / 2);
            painter.drawText(QRect(0, y, 29, th), Qt::AlignRight | Qt::AlignVCenter,
                             ui::ToQString(texts[size_t(i)]));
        }
    }
}

void TRTForm::RefreshValues()
{
    const int slotCount = data_.SlotCount();
    if (ValuesGrid->rowCount() != slotCount + 1)
        ValuesGrid->setRowCount(slotCount + 1);
    // Creates a cell on first use and sets its text only on a change, which spares repaints as
    // this runs on every tick.
    auto cell = [this](int row, int column, const QString& text, const QColor& colour) {
        QTableWidgetItem* item = ValuesGrid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setBackground(Qt::lightGray);
            ValuesGrid->setItem(row, column, item);
        }
        if (item->text() != text)
            item->setText(text);
        item->setForeground(colour);
    };
    cell(0, 0, QStringLiteral("Time/s"), Qt::black);
    cell(0, 1, ui::ToQString(RTTimeLabel(lastSampleTime_)), Qt::black);
    // The slot number serves as grid row and as colour index, so both rely on slots starting at 1.
    for (int s = 1; s <= slotCount; ++s) {
        const RTSlot& slot = data_.Slot(s);
        cell(s, 0, ui::ToQString(slot.name), ColourOf(s));
        cell(s, 1, ui::ToQString(logmodel::FormatReal(slot.latest)), ColourOf(s));
    }
}

// Asks the server for its state, enables the host's actions to match and schedules the next check.
// The timer is stopped meanwhile, so a slow call or an open box can't bring in a second check.
void TRTForm::UpdateStatus()
{
    StatusTimer->stop();
    QString text = paused_ ? QStringLiteral("PAUSED: ") : QString();
    auto enable = [this](MainActionId id, bool on) {
        if (QAction* action = host_.Action(id))
            action->setEnabled(on);
    };
    try {
        // Without a server the status is 0, which reads as not connected and not logging.
        const int32_t status = server_ ? server_->GetStatus() : 0;
        if (status & automation::AutomationConnected) {
            enable(MainActionId::RealTimeConnect, false);
            enable(MainActionId::RealTimeDisconnect, true);
            enable(MainActionId::RealTimeOptions, true);
            enable(MainActionId::RealTimePause, true);
            text += QStringLiteral("Connected to ECU");
        } else {
            enable(MainActionId::RealTimeConnect, true);
            enable(MainActionId::RealTimeDisconnect, true);
            enable(MainActionId::RealTimeOptions, true);
            text += QStringLiteral("No ECU connection");
        }
        const bool logging = status & automation::AutomationLogging;
        enable(MainActionId::RealTimeStartLog, !logging);
        enable(MainActionId::RealTimeStopLog, logging);
        if (logging)
            text += QStringLiteral("Logging");
    } catch (const automation::AutomationError&) {
        ErrorBox("Error getting real time status.");
        enable(MainActionId::RealTimeDisconnect, false);
        enable(MainActionId::RealTimeOptions, false);
        enable(MainActionId::RealTimePause, false);
    }
    SetStatus(text);
    StatusTimer->start();
}

void TRTForm::SetStatus(const QString& text)
{
    statusPanel_->setText(text);
}

QString TRTForm::StatusText() const
{
    return statusPanel_->text();
}

void TRTForm::TogglePause()
{
    // The test reads the old state, so the flag is flipped last. Resuming while nothing runs just
    // clears the flag, and EditSetup then starts the timer itself.
    if (paused_ && running_)
        PlotTimer->start();
    else
        PlotTimer->stop();
    paused_ = !paused_;
}

void TRTForm::Options1Click()
{
    PlotTimer->stop();
    // Must come before EditSetup: Register works from data_.Registered(), which still lists the
    // old channels until Assign replaces them.
    Register(false);
    EditSetup();
    ResetGraph();
    RefreshValues();
    // New options end a pause. EditSetup leaves the timer stopped while paused_ is set, so
    // TogglePause is what starts it.
    if (paused_)
        TogglePause();
}

// Rebuilds the picture at the widget's current size. The old drawing is dropped rather than
// scaled, and plotting goes on from the latest sample.
void TRTForm::Relayout()
{
    // At least one pixel each way, because a QImage of size zero is null and can't be painted on.
    const QSize size = RTImage->size().expandedTo(QSize(1, 1));
    image_ = QImage(size, QImage::Format_RGB32);
    view_.width = size.width();
    // Remembers whether the timer was active, so a resize doesn't restart a plot that had stopped,
    // for example while a mouse button is held.
    const bool wasRunning = running_ && PlotTimer->isActive();
    PlotTimer->stop();
    ResetGraph();
    // The picture restarts at the latest sample's second.
    const int64_t left = (lastSampleTime_ + 500) / 1000 * 1000;
    // The time is rounded to the nearest second: 12600 gives 13000 and 12400 gives 12000. Below
    // 500 the result is 0, and the picture from ResetGraph already fits.
    if (left > 0) {
        view_.left = left;
        view_.right = left + view_.plotWidth;
        image_.fill(Qt::white);
        for (int i = 1; i <= 9; ++i)
            DrawTimeLabel(view_.left + i * view_.plotWidth / 10, i * size.width() / 10);
        PlotGrid(0, size.width());
    }
    yLabel->update();
    if (wasRunning && !paused_)
        PlotTimer->start();
}

// Reacts to events of the picture and the grid without consuming them; the base class result lets
// the widgets handle them as usual.
bool TRTForm::eventFilter(QObject* watched, QEvent* event)
{
    // Events that come while the window is still being built.
    if (!PlotTimer || !ValuesGrid)
        return QWidget::eventFilter(watched, event);
    if (watched == ValuesGrid->viewport() && event->type() == QEvent::Resize) {
        // Name and value columns share the panel 2:1; rows grow with its width.
        const int width = ValuesGrid->viewport()->width();
        ValuesGrid->setColumnWidth(0, width * 2 / 3);
        // Taking the second width as the remainder makes the two add up exactly: 201 pixels split
        // into 134 and 67, and the row height becomes 26.
        ValuesGrid->setColumnWidth(1, width - width * 2 / 3);
        ValuesGrid->verticalHeader()->setDefaultSectionSize((width / 2) / 4 + 1);
    }
    if (watched == RTImage) {
        switch (event->type()) {
        case QEvent::Resize:
            Relayout();
            break;
        case QEvent::MouseButtonPress:
            // Holding a mouse button on the picture freezes it. The release resumes plotting
            // unless it is paused or not running.
            PlotTimer->stop();
            break;
        case QEvent::MouseButtonRelease:
            if (running_ && !paused_)
                PlotTimer->start();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The order matters: the timers stop first, the channels are deleted while the server still
// answers, then the server is terminated, and the exported setup file goes last.
void TRTForm::closeEvent(QCloseEvent* event)
{
    PlotTimer->stop();
    StatusTimer->stop();
    // Its frame in the work area may close it a second time.
    if (closed_) {
        event->accept();
        return;
    }
    // Set before Register, whose error box runs an event loop in which a second close could
    // arrive.
    closed_ = true;
    if (running_)
        Register(false);
    running_ = false;
    if (server_) {
        try {
            // An error here is dropped, as the window is closing and has no more use for the
            // server.
            server_->Terminate();
        } catch (const automation::AutomationError&) {
        }
    }
    if (deleteExported_ && !exportedFile_.empty()) {
        std::error_code error;
        std::filesystem::remove(exportedFile_, error);
    }
    event->accept();
}

// The form belongs to its Qt parent and also deletes itself when closed, so the returned pointer
// is valid until then. RealTimeWindowGone tells the host when to drop it.
RealTimeWindowLink* MakeRealTimeForm(RealTimeHost& host, QWidget* parent)
{
    return new TRTForm(host, parent);
}

} // namespace qyr::graphs
