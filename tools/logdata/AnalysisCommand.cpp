/*
 * Plots one channel against another, or counts how a channel's values spread over bars, with the
 * log program's own graph models and no window. Both commands check their arguments before
 * touching the data file, then open it through OpenedFile, turn channel names into indexes in its
 * TDA, and fill a settings struct that the graphs functions work from. The plot always ends in a
 * PNG and a summary line; the histogram prints a table and draws a PNG only on request. Argument
 * errors and unknown channels return through Usage, file errors through Fail, and that value is
 * the command's result.
 */
#include "tools/logdata/AnalysisCommand.h"
#include "tools/logdata/ToolReplies.h"

#include "logprog/graphs/HistogramModel.h"
#include "logprog/graphs/XYPlotModel.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "logprog/model/Vorn99Procs.h"

#include <QImage>
#include <QPainter>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace qyr;
using namespace qyr::logmodel;

using qyr::logdata::Fail;
using qyr::logdata::TellLeftOut;
using qyr::logdata::Usage;
using qyr::logdata::Whole;

namespace {

// Accepts the text only if all of it is one finite number: "2.5x" fails because parsing stops
// before the end, an empty text fails outright, and "inf" and "nan", which from_chars takes, fail
// the last test. The decimal sign is a point in every locale. After a failure value may already
// have been overwritten.
bool Real(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end && std::isfinite(value);
}

// The file opened read only as the log program opens it.
class OpenedFile
{
public:
    // Undoes Open in reverse: the TDA was built on the session, and the session belongs to the
    // loaded library. Each step checks its own mark, so this also serves an Open that gave up
    // halfway.
    ~OpenedFile()
    {
        tda.reset();
        if (session >= 0)
            vlm::CloseSession(session);
        if (loaded)
            FreeVelmora();
    }
    // 0, or the exit status with the reason written.
    int Open(const std::string& path)
    {
        if (!LoadVelmora())
            return Fail("cannot load the structured-file library (libvelmora.so)");
        loaded = true;
        if (!vlm::OpenSession(path, session)) {
            // Back to "none", so that the destructor does not close a session that never opened.
            session = -1;
            return Fail(path + ": " + vlm::GetLastVEStr());
        }
        vlm::GotoRoot(session);
        // The search for the Data item runs only if the kind is not 0; an item it finds is closed
        // again just below, before the run time is read.
        if (DataFileKind(session) == 0 || !vlm::FindLocalType(dataitems::Data, 0, nullptr, session))
            return Fail(path + ": This file does not contain any data.");
        vlm::CloseItem(session);
        vlm::GetI32(dataitems::Time, runTime, session);
        tda = std::make_unique<TDA>(session);
        tda->CheckRunTime = runTime;
        if (!tda->BuildConversionTables())
            return Fail(path + ": Error building data file conversion tables.");
        tda->FixDistanceChannel();
        TellLeftOut(path, *tda, session, runTime);
        return 0;
    }

    // Any value from 0 up counts as an open session, so "none" has to be negative.
    SessionHandle session = -1;
    int32_t runTime = 0;
    std::unique_ptr<TDA> tda;
    bool loaded = false;
};

// "NAME>LIMIT" or "NAME<LIMIT": the channel's name, the direction and the limit.
bool ParseCondition(const std::string& text, std::string& name, graphs::ChannelCondition& c)
{
    // The last sign splits the text, so a channel name may hold one itself: "A>B>5" is channel
    // "A>B" above 5. A sign in first place would leave no name and is refused. The channel's index
    // is not set here, since no file is open yet.
    const size_t at = text.find_last_of("<>");
    if (at == std::string::npos || at == 0)
        return false;
    name = text.substr(0, at);
    c.Above = text[at] == '>';
    return Real(text.substr(at + 1), c.Limit);
}

// Draws the points and the frame into an image and writes it.
bool WritePicture(const QImage& image, const std::string& output, std::string& error)
{
    // The format is named, so the file is a PNG whatever its extension.
    if (!image.save(QString::fromStdString(output), "PNG")) {
        error = output + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace

int RunXYCommand(const std::string& file, const std::vector<std::string>& args)
{
    std::string xName, yName, colourName, output;
    int32_t width = 0, height = 0;
    struct When
    {
        std::string name;
        graphs::ChannelCondition c;
    };
    std::vector<When> when;
    int32_t join = graphs::JoinNone;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option listed here takes the next argument as its value, even one that begins with a
        // dash. Everything else is either the picture file or an error.
        const bool valued = a == "--x" || a == "--y" || a == "--colour" || a == "--when" ||
                            a == "--and" || a == "--or" || a == "--size";
        if (!valued) {
            if (!a.empty() && a[0] == '-')
                return Usage("unknown argument " + a);
            if (!output.empty())
                return Usage("one picture file only: " + a);
            output = a;
            continue;
        }
        if (i + 1 >= args.size())
            return Usage(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--x") {
            xName = v;
        } else if (a == "--y") {
            yName = v;
        } else if (a == "--colour") {
            colourName = v;
        } else if (a == "--size") {
            // "800x600" splits at index 3 into 800 and 600. The upper limit also bounds the memory
            // the image takes.
            const size_t x = v.find('x');
            if (x == std::string::npos || !Whole(v.substr(0, x), width) ||
                !Whole(v.substr(x + 1), height) || width <= 0 || height <= 0 || width > 10000 ||
                height > 10000)
                return Usage("--size needs WxH, each 1 to 10000 pixels: " + v);
        } else {
            When w;
            if (!ParseCondition(v, w.name, w.c))
                return Usage(a + " needs NAME>LIMIT or NAME<LIMIT: " + v);
            // The first condition must be --when and a later one must not be: --and at the start
            // compares false with true, a second --when true with false, and both are refused. The
            // size test stops a third condition.
            if ((a == "--when") != when.empty() || when.size() >= 2)
                return Usage("one --when, then at most one --and or --or");
            if (a != "--when")
                join = a == "--and" ? graphs::JoinAnd : graphs::JoinOr;
            when.push_back(w);
        }
    }
    // A given --size is at least 1, so a width of 0 means the option was missing.
    if (xName.empty() || yName.empty() || output.empty() || width == 0)
        return Usage("xy needs --x, --y, --size and a picture file");

    OpenedFile opened;
    if (const int status = opened.Open(file))
        return status;
    const TDA& tda = *opened.tda;
    graphs::XYSettings s;
    // Stores the index straight into the field it is given; a negative one means the file has no
    // such channel, and each caller then returns before the settings are used.
    auto channel = [&tda](const std::string& name, int32_t& index) {
        index = tda.FindChannel(name);
        return index >= 0;
    };
    if (!channel(xName, s.XChannel))
        return Usage(file + ": no channel named " + xName);
    if (!channel(yName, s.YChannel))
        return Usage(file + ": no channel named " + yName);
    // Without --colour the points are coloured by density; a named channel replaces this below.
    s.ColourMode = graphs::XYPointDensity;
    if (!colourName.empty()) {
        if (!channel(colourName, s.ColourChannel))
            return Usage(file + ": no channel named " + colourName);
        s.ColourMode = graphs::XYUseChannel;
    }
    if (!when.empty()) {
        s.When = true;
        // The index goes into the parsed condition first, because the next step copies that
        // condition whole into the settings.
        if (!channel(when[0].name, when[0].c.Channel))
            return Usage(file + ": no channel named " + when[0].name);
        s.Mod1 = when[0].c;
        if (when.size() > 1) {
            if (!channel(when[1].name, when[1].c.Channel))
                return Usage(file + ": no channel named " + when[1].name);
            s.Mod2 = when[1].c;
            s.Join2 = join;
        }
    }
    // The frame, the ranges and the plot all read s, so the settings must be complete by here. The
    // plot covers the whole run, from 0 to runTime.
    const graphs::XYFrame frame = graphs::XYScreenFrame(width, height, s);
    const graphs::XYMapping mapping(frame, graphs::XYFullRanges(tda, s));
    const graphs::XYPicture picture = graphs::PlotSingle(tda, s, 0, opened.runTime, mapping);

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    {
        // The inner block ends the painter before the image is saved; the same is done for the
        // histogram.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawRect(QRect(QPoint(frame.Left, frame.Top), QPoint(frame.Right, frame.Bottom)));
        const int r = s.PointRadius;
        for (const graphs::XYPoint& p : picture.Points) {
            // Rgb is packed with red highest: 0xFF8000 gives 255, 128 and 0.
            const QColor c(int(p.Rgb >> 16 & 0xFF), int(p.Rgb >> 8 & 0xFF), int(p.Rgb & 0xFF));
            painter.setPen(c);
            painter.setBrush(c);
            // The rectangle puts the point at the centre of its dot; where dots overlap, the later
            // point covers the earlier.
            painter.drawEllipse(QRect(p.X - r, p.Y - r, 2 * r, 2 * r));
        }
    }
    std::string error;
    if (!WritePicture(image, output, error))
        return Fail(error);
    std::printf("%s against %s: %zu pixels, step %d ms, largest density %d\n", yName.c_str(),
                graphs::XYTitle(tda, s).c_str(), picture.Points.size(), picture.Step,
                picture.LargestCount);
    return 0;
}

int RunHistogramCommand(const std::string& file, const std::vector<std::string>& args)
{
    std::string channelName, png;
    // -1 stands for "not given"; the parser refuses negative numbers, so a typed value cannot be
    // mistaken for it.
    int32_t bars = -1, from = -1, to = -1;
    std::vector<double> bounds;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--channel" && a != "--bars" && a != "--bounds" && a != "--from" && a != "--to" &&
            a != "--png")
            return Usage("unknown argument " + a);
        if (i + 1 >= args.size())
            return Usage(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--channel") {
            channelName = v;
        } else if (a == "--png") {
            png = v;
        } else if (a == "--bounds") {
            size_t start = 0;
            for (;;) {
                // At the last number comma is npos, and the huge count it gives makes substr run
                // to the end of the text. An empty piece, as in "1,,2" or after a trailing comma,
                // fails in Real.
                const size_t comma = v.find(',', start);
                double b = 0;
                if (!Real(v.substr(start, comma - start), b))
                    return Usage("--bounds needs numbers joined by commas: " + v);
                bounds.push_back(b);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else {
            int32_t n = 0;
            if (!Whole(v, n) || n < 0)
                return Usage(a + " needs a whole number of 0 or more: " + v);
            (a == "--bars" ? bars : a == "--from" ? from : to) = n;
        }
    }
    if (channelName.empty() || from < 0 || to < 0)
        return Usage("histogram needs --channel, --from and --to");
    if (from > to)
        return Usage("--from is after --to");
    if (!bounds.empty()) {
        // Bars lie between neighbouring bounds, so 6 bounds make 5 bars. If --bars is given too it
        // must agree; otherwise the count comes from the bounds alone.
        if (bars >= 0 && bars + 1 != int32_t(bounds.size()))
            return Usage("--bounds needs one more number than --bars");
        bars = int32_t(bounds.size()) - 1;
    }
    if (bars < 0)
        bars = 10;
    // Checked for typed, derived and default counts alike, and before the bounds are copied, so at
    // most 21 of them reach s.Bounds.
    if (bars < graphs::HistoMinBars || bars > graphs::HistoMaxBars)
        return Usage("the bars number 5 to 20, not " + std::to_string(bars));

    OpenedFile opened;
    if (const int status = opened.Open(file))
        return status;
    const TDA& tda = *opened.tda;
    graphs::HistoSettings s;
    s.BaseChannel = tda.FindChannel(channelName);
    if (s.BaseChannel < 0)
        return Usage(file + ": no channel named " + channelName);
    // The run's length is known only once the file is open, so this check cannot join the earlier
    // ones.
    if (to > opened.runTime)
        return Usage(file + ": the range ends after the run (" + std::to_string(opened.runTime) +
                     " ms)");
    s.Bars = bars;
    // The channel's lowest and highest values are in place before SetAutoBounds receives the
    // settings.
    s.AutoStart = tda.GetMinimum(s.BaseChannel);
    s.AutoEnd = tda.GetMaximum(s.BaseChannel);
    if (bounds.empty()) {
        graphs::SetAutoBounds(s);
    } else {
        s.AutoRanges = false;
        for (size_t i = 0; i < bounds.size(); ++i)
            s.Bounds[i] = bounds[i];
    }
    // Equal ends would make span 0 in the drawing below, which divides by it.
    if (!graphs::BoundsUsable(s))
        return Usage("the first and last bounds are equal");
    const graphs::HistoResult r = graphs::CalculateHistogram(tda, s, from, to);
    if (!png.empty()) {
        QImage image(520, 360, QImage::Format_RGB32);
        image.fill(QColor(0xC0, 0xC0, 0xC0));
        {
            QPainter painter(&image);
            const int left = 40, right = 500, top = 10, bottom = 325;
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            painter.drawRect(QRect(QPoint(left, top), QPoint(right, bottom)));
            const graphs::HistoAxis axis = graphs::HistogramAxis(r, s.Bars);
            // Negative if the bounds run downwards; the offsets divided by it are then negative
            // too, so the first bound still lands on the left edge.
            const double span = s.Bounds[size_t(s.Bars)] - s.Bounds[0];
            for (int i = 0; i < s.Bars; ++i) {
                // With bounds 0 to 1000 in tenths, bar 1 starts at 40 + 100 * 460 / 1000 = 86. Its
                // right edge uses the same formula on the next bound, so neighbouring bars meet
                // without a gap.
                const int x1 =
                    left +
                    int(std::lround((s.Bounds[size_t(i)] - s.Bounds[0]) * (right - left) / span));
                const int x2 = left + int(std::lround((s.Bounds[size_t(i) + 1] - s.Bounds[0]) *
                                                      (right - left) / span));
                // The product is taken in 64 bits because 315 times a count above about 6.8
                // million overflows an int. With axis.E at 100, a value of 40 rises 126 pixels, to
                // y = 199.
                const int barTop =
                    bottom - int(int64_t(bottom - top) * int64_t(r.Value[size_t(i)]) / axis.E);
                // Bounds that are not in order can put x2 left of x1, so the corners are sorted.
                // QRect includes both corners, so an empty bar still shows as a single row of
                // pixels.
                painter.fillRect(
                    QRect(QPoint(std::min(x1, x2), barTop), QPoint(std::max(x1, x2), bottom)),
                    Qt::red);
            }
        }
        std::string error;
        if (!WritePicture(image, png, error))
            return Fail(error);
    }
    // One line per bar: lower bound, upper bound and percentage, parted by tabs. It comes after
    // the picture, so a failed write prints no table.
    for (int i = 0; i < s.Bars; ++i)
        std::printf("%s\t%s\t%.1f\n", FormatReal(s.Bounds[size_t(i)]).c_str(),
                    FormatReal(s.Bounds[size_t(i) + 1]).c_str(), r.Percent[size_t(i)]);
    return 0;
}
