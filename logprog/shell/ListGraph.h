#pragma once

// The built-in graph window until the plotting window is plugged in behind the seam: an MDI
// child captioned with the data file's name that lists the file's channels (name, rate,
// minimum, maximum, value at the start), its laps and its notes. It holds one use of its data
// file and releases it when it closes.
#include "logprog/shell/GraphWindowSeam.h"

#include <QWidget>

class QPlainTextEdit;
class QTreeWidget;

namespace qyr::logshell {

class TListGraph : public QWidget, public GraphWindowLink
{
    Q_OBJECT

public:
    explicit TListGraph(QWidget* parent = nullptr);
    ~TListGraph() override;

    QTreeWidget* ChannelList = nullptr;
    QTreeWidget* LapList = nullptr;
    QPlainTextEdit* NotesView = nullptr;

    // GraphWindowLink
    QWidget& Widget() override { return *this; }
    void SetLineColours(const GraphColours& colours) override { colours_ = colours; }
    void SetSession(logmodel::SessionHandle session, std::vector<int32_t> runTimes) override;
    logmodel::SessionHandle Session() const override { return session_; }
    void InitForFile() override;
    bool EditGraphSetup() override { return true; }
    void SetReady() override;
    bool ApplyTemplate(const std::string&) override { return true; }
    void ExtractCurrentSetup() override {}
    void ShowNotes() override;
    void RecalculateMaths(const std::string& library, bool select) override;
    bool Modified() const override;
    void SetModified(bool modified) override;

    QSize sizeHint() const override { return {600, 480}; }

    bool Ready() const { return ready_; }
    const GraphColours& Colours() const { return colours_; }
    const std::vector<int32_t>& RunTimes() const { return runTimes_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Fill();
    void Release();

    logmodel::SessionHandle session_ = -1;
    bool holdsFile_ = false;
    bool ready_ = false;
    std::vector<int32_t> runTimes_;
    GraphColours colours_;
};

} // namespace qyr::logshell
