/*
 * Draws a log data file's graph into a PNG or PDF. Parse turns the command line into a Request
 * before any library or file is touched; OpenFiles then opens the main file and any overlaid ones
 * and serves as the graph code's lookup from session to run data. RunRenderCommand resolves
 * channel names to session and channel pairs, fills a GraphState and passes both to Save, which
 * paints into memory and writes the result in one step. The library must be loaded before the
 * first open and unloaded only after the sessions are closed, and the Qt application must exist
 * before Save draws.
 */
#include "tools/logdata/GraphCommand.h"
#include "tools/logdata/ToolReplies.h"

#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/AtomicFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

using namespace qyr;
using namespace qyr::logmodel;

using qyr::logdata::Fail;
using qyr::logdata::Usage;
using qyr::logdata::Whole;

namespace {

// Only the text is lowered, so the tail has to be given in lower case: "Plot.PNG" ends with
// ".png", but a tail of ".PNG" would match nothing.
bool EndsWith(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            tail[i])
            return false;
    }
    return true;
}

// The files of one render, opened as the log program opens them, read only.
class OpenFiles : public DataFileLookup
{
public:
    // Closes each session that Open kept, so the object must be destroyed while the library is
    // still loaded.
    ~OpenFiles() override
    {
        for (auto& [session, file] : files_)
            vlm::CloseSession(session);
    }

    // The session of a file, opened on first use; -1 with the reason in error.
    int32_t Open(const std::string& path, std::string& error)
    {
        // Names are compared as typed, so plots that repeat a file share one session and one set
        // of conversion tables.
        for (auto& [session, file] : files_) {
            if (file.name == path)
                return session;
        }
        SessionHandle session = -1;
        if (!vlm::OpenSession(path, session)) {
            error = path + ": " + vlm::GetLastVEStr();
            return -1;
        }
        vlm::GotoRoot(session);
        File file;
        file.name = path;
        // FindLocalType moves into the data item when it finds one, and the CloseItem below steps
        // back out so that the run time is read at the logger item.
        if (DataFileKind(session) == 0 ||
            !vlm::FindLocalType(dataitems::Data, 0, nullptr, session)) {
            // The destructor knows only the sessions in files_, so one refused before it is stored
            // there has to be closed by hand.
            vlm::CloseSession(session);
            error = path + ": This file does not contain any data.";
            return -1;
        }
        vlm::CloseItem(session);
        vlm::GetI32(dataitems::Time, file.runTime, session);
        file.tda = std::make_unique<TDA>(session);
        // Set before the tables are built, since the channels are measured against it.
        file.tda->CheckRunTime = file.runTime;
        if (!file.tda->BuildConversionTables()) {
            vlm::CloseSession(session);
            error = path + ": Error building data file conversion tables.";
            return -1;
        }
        file.tda->FixDistanceChannel();
        logdata::TellLeftOut(path, *file.tda, session, file.runTime);
        // The map takes over the session and the TDA only once the checks have passed. The TDA is
        // on the heap, so pointers handed out by GetDataAccess stay valid when the File is moved
        // or more files are opened.
        files_[session] = std::move(file);
        return session;
    }

    bool GetDataAccess(int32_t session, TDA*& tda) override
    {
        const auto it = files_.find(session);
        // An unknown session gives null and false. The TDA stays owned by files_, and callers must
        // not delete it.
        tda = it == files_.end() ? nullptr : it->second.tda.get();
        return tda != nullptr;
    }
    std::string GetDataFileName(int32_t session) override
    {
        const auto it = files_.find(session);
        return it == files_.end() ? std::string() : it->second.name;
    }
    int32_t GetRunTime(int32_t session) override
    {
        const auto it = files_.find(session);
        return it == files_.end() ? 0 : it->second.runTime;
    }
    // Reports success but leaves the session open, since other plot entries may share it; the
    // destructor does the closing.
    bool CloseDataFile(int32_t) override { return true; }

private:
    struct File
    {
        std::string name;
        int32_t runTime = 0;
        std::unique_ptr<TDA> tda;
    };
    std::map<int32_t, File> files_;
};

// The command line after parsing. The from and to fields count only when zoom is set, and each
// entry of plots is one plot's list of channel names.
struct Request
{
    std::string output;
    int32_t width = 1000, height = 600;
    bool zoom = false;
    int32_t from = 0, to = 0;
    bool distance = false;
    bool raw = false;
    std::vector<std::vector<std::string>> plots;
};

// Splits at each comma and keeps empty names, so "A,,B" gives "A", "" and "B". At the last name
// comma is npos, and substr cuts the oversized count to the end of the text.
std::vector<std::string> SplitNames(const std::string& plot)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t comma = plot.find(',', start);
        names.push_back(plot.substr(start, comma - start));
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// Reads the command line; an empty text when it is well formed, else why not.
std::string Parse(const std::vector<std::string>& args, Request& request)
{
    if (args.empty())
        return "render needs an output file";
    request.output = args[0];
    // A leading dash is refused here so that a forgotten output name does not turn the first
    // option into a file name.
    if (request.output.empty() || request.output[0] == '-')
        return "render needs an output file";
    if (!EndsWith(request.output, ".png") && !EndsWith(request.output, ".pdf"))
        return "the output must end in .png or .pdf: " + request.output;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--size") {
            if (i + 1 >= args.size())
                return "--size needs WIDTHxHEIGHT";
            const std::string& size = args[++i];
            // For "1000x600" the x is at 4, so "1000" is read as the width and "600" as the
            // height.
            const size_t x = size.find('x');
            if (x == std::string::npos || !Whole(size.substr(0, x), request.width) ||
                !Whole(size.substr(x + 1), request.height))
                return "not a picture size: " + size;
            if (request.width < 1 || request.height < 1 || request.width > 10000 ||
                request.height > 10000)
                return "the picture size must be 1 to 10000 px each way: " + size;
        } else if (a == "--zoom") {
            if (i + 2 >= args.size())
                return "--zoom needs a start and an end in ms";
            if (!Whole(args[i + 1], request.from) || !Whole(args[i + 2], request.to))
                return "not a zoom range in ms: " + args[i + 1] + " " + args[i + 2];
            request.zoom = true;
            // Skips the two values just read; the loop's own step then moves past --zoom.
            i += 2;
        } else if (a == "--distance") {
            request.distance = true;
        } else if (a == "--raw") {
            request.raw = true;
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a;
        } else {
            request.plots.push_back(SplitNames(a));
        }
    }
    if (request.plots.empty())
        return "render needs at least one plot of channel names";
    // RunRenderCommand indexes state.Plots by plot number, so this limit keeps that index in
    // range.
    if (request.plots.size() > size_t(graphs::PlotCount))
        return "at most three plots";
    return {};
}

// The file and channel of a plot entry's name: "NAME" of the main file or "OTHER.stf:NAME".
std::pair<std::string, std::string> EntryName(const std::string& text, const std::string& main)
{
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Searched in the lowered copy, whose positions match the original's. In "runs/B.STF:RPM" the
    // match is at 6, so the file is the first 10 characters, "runs/B.STF", and the name starts at
    // 11.
    const size_t at = lower.rfind(".stf:");
    if (at == std::string::npos)
        return {main, text};
    std::string other = text.substr(0, at + 4);
    // Beside the main file when not where the user stands.
    std::error_code error;
    // The error_code form does not throw. When the file is in neither place the name stays as
    // typed, and Open reports it.
    if (!std::filesystem::exists(other, error) && std::filesystem::path(other).is_relative()) {
        const auto beside = std::filesystem::path(main).parent_path() / other;
        if (std::filesystem::exists(beside, error))
            other = beside.string();
    }
    return {other, text.substr(at + 5)};
}

// Encodes the whole picture into bytes first, so a failed encoding returns before the output file
// is touched.
bool Save(const Request& request, graphs::GraphState& state, OpenFiles& files, std::string& error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (EndsWith(request.output, ".png")) {
        const QImage image =
            graphs::RenderGraph(state, files, QSize(request.width, request.height));
        if (!image.save(&buffer, "PNG")) {
            error = "cannot encode the picture";
            return false;
        }
    } else {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one device unit is one point, so a request for 1000x600 gives a page
        // of 1000 by 600 units and the area below matches it.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(request.width, request.height), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        if (!painter.isActive()) {
            error = "cannot start the PDF";
            return false;
        }
        // The lap markers' bitmaps stay exact rather than JPEG-compressed, as when printed.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        const QRect area(0, 0, writer.width(), writer.height());
        graphs::PrintGraph(state, files, painter, area, request.width >= request.height);
        // Ending the painter finishes the PDF in the buffer, which must happen before the bytes
        // are written out.
        painter.end();
    }
    buffer.close();
    return os::AtomicWriteFile(request.output, bytes.constData(), size_t(bytes.size()), &error);
}

} // namespace

int RunRenderCommand(const std::string& file, const std::vector<std::string>& args)
{
    Request request;
    if (const std::string problem = Parse(args, request); !problem.empty())
        return Usage(problem);

    if (!LoadVelmora())
        return Fail("cannot load the structured-file library (libvelmora.so)");
    // Declared before files, so it is destroyed after it: on every return the sessions close first
    // and the library is unloaded last.
    struct Unload
    {
        ~Unload() { FreeVelmora(); }
    } unload;
    auto files = std::make_unique<OpenFiles>();
    std::string error;
    const int32_t own = files->Open(file, error);
    if (own < 0)
        return Fail(error);

    graphs::GraphState state;
    state.Session = own;
    state.RunTimes = {files->GetRunTime(own)};
    graphs::InitForFile(state, *files);
    state.NumLines = int32_t(request.plots.size());
    for (size_t p = 0; p < request.plots.size(); ++p) {
        auto& plot = state.Plots[p];
        // Drops whatever channels the plot held after InitForFile, so only those named on the
        // command line are drawn.
        plot.clear();
        for (const std::string& text : request.plots[p]) {
            const auto [path, name] = EntryName(text, file);
            // For a name without a file this finds the main file's session again; another file is
            // opened at its first mention.
            const int32_t session = files->Open(path, error);
            if (session < 0)
                return Fail(error);
            TDA* tda = nullptr;
            files->GetDataAccess(session, tda);
            const int32_t channel = tda->FindChannel(name);
            if (channel < 0)
                return Usage("no channel named " + name + " in " + path);
            plot.push_back({session, channel});
        }
    }
    // Run after the plots are filled, so the rows reflect the requested channels.
    graphs::RebuildRows(state, *files);
    const int32_t run = state.RunTime();
    if (request.zoom) {
        // The bounds may touch the run's ends but not each other: in a run of 60000 ms, 0 to 60000
        // is accepted and 5000 to 5000 is refused.
        if (request.from < 0 || request.to > run || request.from >= request.to)
            return Usage("the zoom range must lie within the run, 0 to " + std::to_string(run) +
                         " ms, and end after it starts");
        state.ZoomStart = request.from;
        state.ZoomEnd = request.to;
    }
    if (request.distance) {
        if (state.DistanceChannel() < 0)
            return Usage(file + " has no distance channel to plot against");
        state.DistPlot = true;
    }
    state.RealValues = !request.raw;
    state.ColourCycle = {0x0000FF, 0xFF0000, 0x008000, 0x800080,
                         0x008080, 0x808000, 0x000080, 0x800000};
    state.PlotColour = 0xFFFFFF;
    state.GridColour = 0xC0C0C0;
    state.WindowColour = 0xC0C0C0;
    state.TextColour = 0x000000;
    state.Ready = true;

    // Drawing text needs the GUI side of Qt; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes about the session (no runtime folder and the like) are not ours to print;
    // what fails is said once, below.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "qyrlogdata: %s\n", text.toLocal8Bit().constData());
    });
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are
    // locals that outlive it.
    int argc = 1;
    char name[] = "qyrlogdata";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    if (!Save(request, state, *files, error))
        return Fail(request.output + ": " + error);
    return 0;
}
