// The map table view's live cursor: 1000 live values on both axes of a 64 x 64 word map in a
// 1600 x 1200 window, each pair posted, drained by the window, its frame ended and painted (the
// marker strips' and the target's changed rectangles through Qt's backing store, offscreen). In
// the same run the peer: full repaints of the same view's value grid, MapGrid, the same way.
// Prints the time per live value, per full repaint and their ratio. The aim: a ratio of at most
// 0.1, and a live value well within one 60 Hz frame (16.7 ms). Also the plain peer: a bare
// widget of the same size moving two marks (a column on the top strip, a row on the left one)
// to the same positions, asking for the old and new marks' rectangles and painting them.
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using qyr::editors::TMapForm;
using qyr::editors::TMapInfo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Values = 1000;
constexpr int Repaints = 100;
constexpr int Count = 64;

std::unique_ptr<Map<Stdcom>> BenchMap()
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Bench", writes::Word(0, 0));
    m.XCount = Count;
    m.YCount = Count;
    m.XAxisStart = 0;
    m.XAxisStep = 100;
    m.XAxisIndex = 0;
    m.YAxisStart = 0;
    m.YAxisStep = 100;
    m.YAxisIndex = 1;
    return std::make_unique<Map<Stdcom>>(m);
}

void AddWordParam(writes::Calibration& cal, const std::string& name)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item(name, writes::Word(0, 0));
    const int n = cal.d->ParamCount();
    cal.d->SetParamCount(n + 1);
    cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
}

// The plain peer's window: two marks on strips along its top and left edges.
class PlainMarks : public QWidget
{
public:
    void Move(int x, int y)
    {
        update(MarkX());
        update(MarkY());
        x_ = x;
        y_ = y;
        update(MarkX());
        update(MarkY());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), Qt::white);
        p.fillRect(MarkX(), Qt::red);
        p.fillRect(MarkY(), Qt::red);
    }

private:
    QRect MarkX() const { return QRect(x_ - 2, 0, 5, Strip); }
    QRect MarkY() const { return QRect(0, y_ - 2, Strip, 5); }
    static constexpr int Strip = 12;
    int x_ = 1, y_ = 1;
};

double Milliseconds(Clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();
    {
        writes::Calibration cal;
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 16384));
        AddWordParam(cal, "RPM");
        AddWordParam(cal, "Load");
        cal.AddMap(BenchMap());
        IniMap<Stdcom>& image = cal.Image();
        const Map<Stdcom>& map = *cal.d->GetMap(0);
        for (int x = 0; x < Count; ++x)
            for (int y = 0; y < Count; ++y)
                image.WriteMapCell(map, unsigned(x), unsigned(y), (x * 37 + y * 11) % 2500,
                                   (x + y) % 7, -1);
        writes::RecordingLink link; // online: the window subscribes and shows the target

        auto* form = new TMapForm(0, nullptr, CurrentCalibration(), qyr::editors::EditorContext{});
        form->resize(1600, 1200);
        form->show();
        QApplication::processEvents();
        form->FormResize();
        QApplication::processEvents();

        // Live values wander over the visible part of both axes, every one a change.
        auto begin = Clock::now();
        for (int i = 0; i < Values; ++i) {
            const int x = (i * 37) % 1500 + 1;
            const int y = (i * 53) % 1500 + 1;
            qyr::os::PostMessage(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 0, x);
            qyr::os::PostMessage(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 1, y);
            qyr::ui::DrainPostedMessages();
            form->xFrame->Flush();         // each pair its own frame: the marks move to it
            QApplication::processEvents(); // paints the marks' rectangles
        }
        const double live = Milliseconds(begin) / Values;
        const int updates = form->MarkerUpdates();

        begin = Clock::now();
        for (int i = 0; i < Repaints; ++i)
            form->MapGrid->viewport()->repaint();
        const double full = Milliseconds(begin) / Repaints;

        PlainMarks plain;
        plain.resize(1600, 1200);
        plain.show();
        QApplication::processEvents();
        begin = Clock::now();
        for (int i = 0; i < Values; ++i) {
            plain.Move((i * 37) % 1500 + 1, (i * 53) % 1500 + 1);
            QApplication::processEvents();
        }
        const double bare = Milliseconds(begin) / Values;

        std::printf("64 x 64 word map, 1600 x 1200 window, %d x %d cells in view, %d marker "
                    "updates:\n",
                    form->MapGrid->VisibleColCount(), form->MapGrid->VisibleRowCount(), updates);
        std::printf("  live value (both axes) %8.3f ms  (aim well under 16.7 ms: %s)\n", live,
                    live < 16.7 / 4 ? "yes" : "no");
        std::printf("  full repaint           %8.3f ms\n", full);
        std::printf("  ratio                  %8.3f  (aim at most 0.1: %s)\n", live / full,
                    live / full <= 0.1 ? "yes" : "no");
        std::printf("  plain widget, 2 marks  %8.3f ms  (ratio live / plain %.2f)\n", bare,
                    live / bare);
        delete form;
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
    }
    return 0;
}
