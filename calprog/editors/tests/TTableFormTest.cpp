#include "FormsTestApp.h"
#include "OperationFixtures.h"

#include "editors/TMapInfo.h"
#include "editors/TTableForm.h"
#include "editors/TableViewState.h"
#include "editors/ZelkClipbrd.h"

#include "model/LiveValues.h"
#include "os/MessageRecorder.h"
#include "seriallink/SerialLink.h"
#include "ui/MessagePump.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using editfixture::CountingHost;
using editfixture::ScriptedPrompts;
using editfixture::Settings;
using editfixture::TextClipboard;
using qyr::editors::LiveMarkerLook;
using Form = qyr::editors::TTableForm;
using qyr::os::MessageRecorder;
using qyr::os::WindowHandle;
using writes::Byte;
using writes::Word;

namespace {

// The parameter that positions the axes.
constexpr int Rpm = 0;
// Tables.
constexpr int Fuel = 0;        // 8 bytes, axis 0, 10, 20 ... from Rpm
constexpr int Words = 1;       // 4 words, no live parameter
constexpr int Breaks = 2;      // 6 bytes, an axis table positioned by Rpm
constexpr int OnBreaks = 3;    // 4 bytes, axis from Breaks: 6 columns
constexpr int PlainAxis = 4;   // 4 bytes, an axis table without a live parameter
constexpr int OnPlainAxis = 5; // 3 bytes, axis from PlainAxis
constexpr int Long = 6;        // 40 bytes, axis 0, 5, 10 ... from Rpm
constexpr int NoStep = 7;      // axis start and step from options, the step 0

std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at, int count,
                                         int axisKind, int axisIndex, double step = 10)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Com.Units = "ms";
    t.Count = int16_t(count);
    t.AxisKind = int16_t(axisKind);
    t.AxisIndex = int16_t(axisIndex);
    t.AxisStep = step;
    return std::make_unique<Table<Stdcom>>(t);
}

class RecordingReaders : public qyr::editors::LiveReaders
{
public:
    RecordingReaders() { qyr::editors::MapLiveReaders() = this; }
    ~RecordingReaders() override { qyr::editors::MapLiveReaders() = nullptr; }
    bool AddReader(WindowHandle window, int key, int channel) override
    {
        added.push_back({window, key, channel});
        return true;
    }
    bool RemoveReader(WindowHandle window, int key, int channel) override
    {
        removed.push_back({window, key, channel});
        return true;
    }
    struct Call
    {
        WindowHandle window;
        int key;
        int channel;
    };
    std::vector<Call> added;
    std::vector<Call> removed;
};

class TTableForm : public ::testing::Test
{
protected:
    TTableForm()
    {
        qyr::ui::InstallMessagePump();
        qyr::editors::GlobalClipboard() = &grid;
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 512));
        cal.AddParam("Rpm");
        cal.AddOption("Start", Byte(0, 0x00));
        cal.AddOption("Step", Byte(0, 0x01));
        cal.AddTable(MakeTable("Fuel", Byte(0, 0x10), 8, 0, Rpm));
        cal.AddTable(MakeTable("Words", Word(0, 0x20), 4, 0, -1));
        cal.AddTable(MakeTable("Breaks", Byte(0, 0x30), 6, 0, Rpm));
        cal.AddTable(MakeTable("OnBreaks", Byte(0, 0x38), 4, 2, Breaks));
        cal.AddTable(MakeTable("PlainAxis", Byte(0, 0x40), 4, 0, -1));
        cal.AddTable(MakeTable("OnPlainAxis", Byte(0, 0x48), 3, 2, PlainAxis));
        cal.AddTable(MakeTable("Long", Byte(0, 0x80), 40, 0, Rpm, 5));
        // Start and step from the options "Start" and "Step"; the step holds 0.
        cal.AddTable(MakeTable("NoStep", Byte(0, 0x50), 4, 1, Rpm, 1));
        cal.Image();
        for (int n = 0; n < 6; ++n)
            Set(Breaks, n, 10 * n);
    }
    ~TTableForm() override
    {
        for (auto& form : forms)
            delete form.data();
        qyr::editors::GlobalClipboard() = nullptr;
    }

    void Set(int table, int cell, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw, state, -1));
    }
    int Raw(int table, int cell)
    {
        int raw = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw);
        return raw;
    }
    Form& Open(int table)
    {
        auto* form = new Form(table, nullptr, cal.d);
        forms.push_back(form);
        form->show();
        return *form;
    }
    // A live value of the Rpm parameter as the link library posts it.
    static void PostLive(const Form& form, int raw)
    {
        ASSERT_NE(form.LiveHandle(), 0u);
        ASSERT_TRUE(qyr::os::PostMessage(form.LiveHandle(), qyr::link::WM_LIVEVALUE, 0, raw));
    }
    static QImage Row1(Form& form)
    {
        return form.TableGrid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    Settings settings{"memory:table-view"};
    writes::Calibration cal;
    CountingHost host;
    std::optional<std::string> clipboardText;
    qyr::editors::ZelkClipbrd grid{std::make_unique<TextClipboard>(clipboardText)};
    std::vector<QPointer<Form>> forms;
};

// Online: a link window and the live-data server's recording stand-in.
struct TTableFormOnline : TTableForm
{
    editfixture::BatchLink link;
    RecordingReaders readers;
};

// A page that keeps the texts printed on it, page by page.
class TextPage : public QPaintDevice
{
public:
    struct Text
    {
        int page;
        QPointF at;
        std::string text;
    };
    TextPage(int width, int height) : width(width), height(height) { engine.page = this; }
    QPaintEngine* paintEngine() const override { return &engine; }
    bool NewPage()
    {
        ++page;
        return true;
    }
    int Count(const std::string& text) const
    {
        return int(std::count_if(texts.begin(), texts.end(),
                                 [&](const Text& t) { return t.text == text; }));
    }

    std::vector<Text> texts;
    int page = 0;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return width;
        case PdmHeight:
            return height;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 300;
        case PdmWidthMM:
            return width * 254 / 3000;
        case PdmHeightMM:
            return height * 254 / 3000;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 1 << 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Lines reach the engine as polygons; the two defaults call each other.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            page->texts.push_back({page->page, at, item.text().toStdString()});
        }
        Type type() const override { return QPaintEngine::User; }
        TextPage* page = nullptr;
    };
    mutable Engine engine;
    int width;
    int height;
};

QColor Colour(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

TEST_F(TTableForm, BuildsItsControlsCaptionAndColumns)
{
    Form& form = Open(Fuel);
    EXPECT_EQ(form.windowTitle().toStdString(), "Fuel table (Table view)");
    EXPECT_EQ(form.Units->text().toStdString(), "ms");
    EXPECT_EQ(form.AxisName->text().toStdString(), "Rpm");
    EXPECT_EQ(form.TableGrid->ColCount(), 8);
    EXPECT_EQ(form.TableGrid->RowCount(), 3);
    EXPECT_FALSE(form.FollowBox->isVisible()); // offline
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_EQ(qyr::model::TableForm()[Fuel], &form);
    const char* names[] = {"Copy",           "Paste",        "Calculate1",
                           "Change1",        "Function1",    "Setvalue1",
                           "Percentchange1", "Resetstates1", "ResetAllStates1"};
    for (const char* name : names)
        EXPECT_NE(form.PopupMenu1->findChild<QAction*>(name), nullptr) << name;
    EXPECT_EQ(form.Copy->text().toStdString(), "&Copy");
    // Eight 40-pixel columns: the window is as wide as they are, 115 high.
    EXPECT_EQ(form.width(), 320);
    EXPECT_EQ(form.height(), 115);
}

TEST_F(TTableForm, AxisTitleAndColumnsFollowTheAxisTable)
{
    const struct
    {
        int table;
        const char* axisName;
        int columns;
    } cases[] = {
        {OnBreaks, "Breaks (ms)", 6}, // the longer axis table's columns
        {OnPlainAxis, "Site", 3},     // no live parameter: the table's own cells
        {Words, "Site", 4},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.table);
        EXPECT_EQ(form.AxisName->text().toStdString(), c.axisName) << c.table;
        EXPECT_EQ(form.TableGrid->ColCount(), c.columns) << c.table;
        form.close();
    }
}

TEST_F(TTableForm, FineAdjustFollowsTheCellWidthAndTheGraphView)
{
    struct Graph : TableGraphView
    {
        explicit Graph(bool ticked) : ticked(ticked), entry(TableGraphForm(), Words, this) {}
        void Invalidate() override {}
        void Refresh() override {}
        void Rebuild() override {}
        bool FineAdjustTicked() const override { return ticked; }
        bool ticked;
        ViewRegistration<TableGraphView> entry;
    };
    {
        Form& bytes = Open(Fuel);
        EXPECT_TRUE(bytes.FineAdj1->isChecked());
        EXPECT_TRUE(bytes.FineAdj1->isHidden());
        bytes.close();
    }
    for (const bool ticked : {true, false}) {
        Graph graph(ticked);
        Form& words = Open(Words);
        EXPECT_EQ(words.FineAdj1->isChecked(), ticked);
        EXPECT_FALSE(words.FineAdj1->isHidden());
        EXPECT_EQ(words.FineAdjustTicked(), ticked);
        words.close();
    }
    Form& alone = Open(Words);
    EXPECT_FALSE(alone.FineAdj1->isChecked());
}

TEST_F(TTableForm, ColumnBeyondTheShorterTableIsEmptyAndRefusesEdits)
{
    Set(OnBreaks, 3, 9);
    Form& form = Open(OnBreaks);
    EXPECT_TRUE(qyr::editors::TableValueCell(OnBreaks, 5).empty);
    EXPECT_EQ(qyr::editors::TableValueCell(OnBreaks, 3).text, "9");
    EXPECT_EQ(qyr::editors::TableAxisCell(OnBreaks, 5).text, "50");

    ScriptedPrompts prompts;
    prompts.Answer("7");
    clipboardText = "5";
    form.SetSelection(4, 5);
    form.Setvalue1Click();
    form.PasteClick();
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(cal.UndoChanges(), 0);
    // Beyond the table nothing was read either: the axis table is untouched.
    EXPECT_EQ(Raw(Breaks, 4), 40);
}

TEST_F(TTableForm, MenuOperationsActOnTheGridSelection)
{
    Form& form = Open(Fuel);
    clipboardText = "5";
    form.SetSelection(0, 7);
    form.PasteClick();
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(Raw(Fuel, n), 5) << n;
    EXPECT_EQ(host.changed, 1);

    form.CopyClick();
    EXPECT_EQ(clipboardText, "5\t5\t5\t5\t5\t5\t5\t5");

    // The axis row of a computed axis takes none of the value operations.
    form.TableGrid->FocusCell(3, 2);
    form.PopupMenu1Popup();
    EXPECT_FALSE(form.Paste->isEnabled());
    EXPECT_TRUE(form.ResetAllStates1->isEnabled());
    form.TableGrid->FocusCell(3, 0);
    form.PopupMenu1Popup();
    EXPECT_TRUE(form.Paste->isEnabled());
}

TEST_F(TTableForm, ActivationShowsTheTableShortcutsAndFocusesTheGrid)
{
    struct ShortcutHost : CountingHost
    {
        void ShowShortcuts(int kind) override { kinds.push_back(kind); }
        std::vector<int> kinds;
    } shortcuts;
    Form& form = Open(Fuel);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    EXPECT_EQ(shortcuts.kinds, std::vector<int>{3});
}

TEST_F(TTableForm, ConnectorRowNeverHoldsTheCursor)
{
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(2, 1);
    EXPECT_EQ(form.TableGrid->Row(), 0);
    form.TableGrid->FocusCell(2, 2);
    EXPECT_EQ(form.TableGrid->Row(), 2);
}

TEST_F(TTableFormOnline, SubscribesTheLiveParameterAndLeavesOnClose)
{
    Form& form = Open(Fuel);
    EXPECT_TRUE(form.FollowBox->isVisible());
    ASSERT_EQ(readers.added.size(), 1u);
    EXPECT_EQ(readers.added[0].channel, Rpm);
    EXPECT_EQ(readers.added[0].window, form.LiveHandle());
    PostLive(form, 30);
    const WindowHandle handle = form.LiveHandle();
    form.close();
    ASSERT_EQ(readers.removed.size(), 1u);
    EXPECT_EQ(readers.removed[0].window, handle);
    EXPECT_EQ(qyr::model::TableForm()[Fuel], nullptr);
    qyr::os::WindowMessage left;
    EXPECT_FALSE(qyr::os::PeekMessage(left, handle, qyr::link::WM_LIVEVALUE,
                                      qyr::link::WM_LIVEVALUE, false));
}

TEST_F(TTableFormOnline, MarkerOnABreakpointIsALimeCircleWithAPurpleLine)
{
    Form& form = Open(Fuel);
    const QImage before = Row1(form);
    PostLive(form, 30); // breakpoint 3 exactly
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 3);
    const LiveMarkerLook look = form.MarkerIn(3);
    EXPECT_EQ(look.shape, LiveMarkerLook::Site);
    EXPECT_TRUE(look.circle);
    EXPECT_EQ(look.colour, qyr::editors::MarkerLime);

    const QImage with = Row1(form);
    const QRect cell = form.TableGrid->CellRect(3, 1);
    const int x = cell.left() + look.x;
    // Above the connector's horizontal line, on the paper.
    const int y = cell.top() + cell.height() / 2 - 3;
    EXPECT_EQ(QColor(with.pixel(x - 4, y)), QColor(0, 255, 0));
    // The purple line over the lime circle, through the not-xor pen.
    EXPECT_EQ(QColor(with.pixel(x + 1, y)),
              Colour(~(qyr::editors::MarkerPurple ^ qyr::editors::MarkerLime) & 0xFFFFFF));

    // Drawn again the marker erases itself; a third time it is back.
    QImage again = with;
    {
        QPainter painter(&again);
        form.DrawLiveMarker(painter, 3, cell);
    }
    EXPECT_EQ(again, before);
    {
        QPainter painter(&again);
        form.DrawLiveMarker(painter, 3, cell);
    }
    EXPECT_EQ(again, with);
}

TEST_F(TTableFormOnline, LiveValueBeyondTheVisibleColumnsAndFollowingIt)
{
    Form& form = Open(Long);
    form.resize(200, 115);
    form.FormResize();
    const int lastVisible = form.TableGrid->LeftCol() + form.TableGrid->VisibleColCount() - 1;
    ASSERT_LT(lastVisible, 30);
    PostLive(form, 150); // site 30
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.MarkerIn(lastVisible).shape, LiveMarkerLook::RightTriangle);
    EXPECT_EQ(form.MarkerIn(30).shape, LiveMarkerLook::None);
    EXPECT_EQ(form.TableGrid->LeftCol(), 0);
    // The triangle's inside, near its tip at the right edge of the cell.
    const QRect cell = form.TableGrid->CellRect(lastVisible, 1);
    const QImage row = Row1(form);
    EXPECT_NE(QColor(row.pixel(cell.right() - 3, cell.top() + cell.height() / 2 - 1)),
              QColor(Qt::white));

    // Followed, the grid scrolls to the site and the marker stands on it.
    form.FollowBox->setChecked(true);
    form.Refresh();
    PostLive(form, 150);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.TableGrid->Col(), 30);
    EXPECT_GT(form.TableGrid->LeftCol(), 0);
    EXPECT_EQ(form.MarkerIn(30).shape, LiveMarkerLook::Site);

    // A live value left of the view: the triangle at the first visible column.
    form.FollowBox->setChecked(false);
    PostLive(form, 0);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.MarkerIn(form.TableGrid->LeftCol()).shape, LiveMarkerLook::LeftTriangle);
}

TEST_F(TTableFormOnline, NoPositionDrawsNoMarkerAndDoesNotScroll)
{
    Form& form = Open(NoStep);
    form.FollowBox->setChecked(true);
    form.TableGrid->FocusCell(1, 0);
    const QImage before = Row1(form);
    PostLive(form, 30);
    qyr::ui::DrainPostedMessages();
    EXPECT_FALSE(form.LivePosition());
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(form.MarkerIn(col).shape, LiveMarkerLook::None);
    EXPECT_EQ(form.TableGrid->Col(), 1);
    EXPECT_EQ(Row1(form), before);
}

TEST_F(TTableFormOnline, BurstOfLiveValuesDrawsTheNewestOnce)
{
    Form& form = Open(Fuel);
    for (const int raw : {10, 20, 50, 40})
        PostLive(form, raw);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 1);
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 4);
    // The same value again changes nothing; after a refresh it is drawn again.
    PostLive(form, 40);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 1);
    form.Refresh();
    PostLive(form, 40);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 2);
}

TEST_F(TTableFormOnline, AxisTableFindsTheLiveValueAmongItsOwnValues)
{
    Form& form = Open(Breaks);
    EXPECT_TRUE(form.Setup().isAxisTable);
    PostLive(form, 21); // between 20 and 30, nearer 20
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 2);
    EXPECT_NEAR(form.LivePosition()->fraction, 0.1f, 1e-4f);
}

TEST_F(TTableFormOnline, EditsUntickFollowAndShowOnlyWhatTheEcuAnswered)
{
    Form& form = Open(Fuel);
    form.FollowBox->setChecked(true);
    clipboardText = "5";
    form.SetSelection(0, 7);
    form.PasteClick();
    EXPECT_FALSE(form.FollowBox->isChecked());
    ASSERT_EQ(link.queue.size(), 8u);
    EXPECT_EQ(qyr::editors::TableValueCell(Fuel, 0).text, "0");
    link.CompleteNext();
    form.Refresh();
    EXPECT_EQ(qyr::editors::TableValueCell(Fuel, 0).text, "5");
    EXPECT_EQ(qyr::editors::TableValueCell(Fuel, 1).text, "0");
}

TEST_F(TTableForm, PrintsAsManyRowsAPageAsFitAndOneOnASmallPage)
{
    Form& form = Open(Fuel);
    QTemporaryDir dir;
    const struct
    {
        QPageSize size;
        int minPages;
        int maxPages;
    } cases[] = {
        {QPageSize(QPageSize::A4), 1, 1},                         // the 8 rows fit
        {QPageSize(QSizeF(60, 40), QPageSize::Millimeter), 8, 8}, // no room: a row a page
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("table.pdf");
        {
            QPdfWriter pdf(path);
            pdf.setPageSize(c.size);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            form.Print(pdf);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int pages = int(bytes.count("/Type /Page\n")) + int(bytes.count("/Type /Page\r"));
        EXPECT_GE(pages, c.minPages);
        EXPECT_LE(pages, c.maxPages);
    }
}

TEST_F(TTableForm, PrintedPagesCarryTheHeadingAndEveryValue)
{
    for (int n = 0; n < 8; ++n)
        Set(Fuel, n, 11 * n);
    Form& form = Open(Fuel);
    const struct
    {
        int height; // 300 dpi
        int pages;
    } cases[] = {{3508, 1}, {400, 8}};
    for (const auto& c : cases) {
        TextPage page(2480, c.height);
        form.PrintOn(page, [&page] { return page.NewPage(); });
        EXPECT_EQ(page.page + 1, c.pages) << c.height;
        EXPECT_EQ(page.Count("Fuel Table"), c.pages) << c.height;
        EXPECT_EQ(page.Count("Rpm"), c.pages) << c.height;
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(page.Count(std::to_string(11 * n)), 1) << n;
        // On one page the rows go down in cell order.
        if (c.pages == 1) {
            double y = 0;
            for (int n = 0; n < 8; ++n) {
                const auto at = std::find_if(page.texts.begin(), page.texts.end(), [&](auto& t) {
                    return t.text == std::to_string(11 * n);
                });
                ASSERT_NE(at, page.texts.end());
                EXPECT_GT(at->at.y(), y) << n;
                y = at->at.y();
            }
        }
    }
}

TEST(TableViewState, PrintPlanTakesAtLeastOneRowAPage)
{
    const struct
    {
        int pageHeight, textHeight, dpi, cells;
        int rowsPerPage, pages;
    } cases[] = {
        {3300, 50, 300, 100, 34, 3}, // t = 80: 41 rows less the 7 of the heading
        {3300, 50, 300, 34, 34, 1},
        {400, 50, 300, 10, 1, 10}, // 5 rows high: no room, one row a page
        {0, 0, 0, 3, 1, 3},
        {3300, 50, 300, 0, 34, 1},
    };
    for (const auto& c : cases) {
        const auto plan =
            qyr::editors::TablePrintPlanFor(c.pageHeight, c.textHeight, c.dpi, c.cells);
        EXPECT_EQ(plan.rowsPerPage, c.rowsPerPage) << c.pageHeight;
        EXPECT_EQ(plan.pages, c.pages) << c.pageHeight;
    }
}

TEST(TableViewState, MarkerColourFollowsTheDistanceFromTheSite)
{
    using qyr::editors::LiveMarkerFor;
    const struct
    {
        int site;
        float fraction;
        uint32_t colour;
        bool circle;
    } cases[] = {
        {3, 0.0f, qyr::editors::MarkerLime, true},
        {3, -0.2f, qyr::editors::MarkerYellow, true},
        {3, 0.3f, qyr::editors::MarkerRed, false},
        {3, -0.45f, qyr::editors::MarkerBlack, false},
        {0, -0.45f, qyr::editors::MarkerYellow, true}, // beyond the first breakpoint
        {7, 0.4f, qyr::editors::MarkerYellow, true},   // beyond the last
    };
    for (const auto& c : cases) {
        const LiveMarkerLook look = LiveMarkerFor({c.site, c.fraction}, c.site, 8, 0, 7, 40);
        EXPECT_EQ(look.shape, LiveMarkerLook::Site) << c.fraction;
        EXPECT_EQ(look.colour, c.colour) << c.site << " " << c.fraction;
        EXPECT_EQ(look.circle, c.circle) << c.fraction;
        EXPECT_EQ(look.x, int((c.fraction + 0.5f) * 40)) << c.fraction;
    }
}

TEST(TableViewState, LayoutFitsTheColumnsOrScrolls)
{
    const auto wide = qyr::editors::TableLayoutFor(450, 40, 8, 24, 16);
    EXPECT_FALSE(wide.scrollBar);
    EXPECT_EQ(wide.clientWidth, 320);
    EXPECT_EQ(wide.clientHeight, 115);
    const auto narrow = qyr::editors::TableLayoutFor(200, 40, 40, 24, 16);
    EXPECT_TRUE(narrow.scrollBar);
    EXPECT_EQ(narrow.clientWidth, 200);
    EXPECT_EQ(narrow.clientHeight, 131);
    EXPECT_EQ(narrow.controlsTop, 112);
    EXPECT_EQ(narrow.maxClientWidth, 1600);
    const auto one = qyr::editors::TableLayoutFor(450, 40, 1, 24, 16);
    EXPECT_EQ(one.clientWidth, 100);
}

TEST_F(TTableFormOnline, ScreenshotWithMixedStatesAndTheLiveMarker)
{
    const int states[] = {CellState::Unchanged,  CellState::Calibrated, CellState::Changed,
                          CellState::Calculated, CellState::Pasted,     CellState::Optimised,
                          CellState::Undone,     CellState::Changed};
    for (int n = 0; n < 8; ++n)
        Set(Fuel, n, 20 + 7 * n, states[n]);
    Form& form = Open(Fuel);
    form.SetSelection(2, 3);
    PostLive(form, 52);
    qyr::ui::DrainPostedMessages();
    form.repaint();
    WriteScreenshot(form, "TTableForm");
    // Each cell's state colour shows in its text; the selected ones are drawn inverse.
    const QImage image = form.TableGrid->viewport()->grab().toImage();
    const QRect pasted = form.TableGrid->CellRect(4, 0);
    EXPECT_EQ(QColor(image.pixel(pasted.left() + 2, pasted.top() + 2)), QColor(Qt::white));
    const QRect selected = form.TableGrid->CellRect(3, 0);
    EXPECT_EQ(QColor(image.pixel(selected.left() + 2, selected.top() + 2)),
              Colour(CellStateColours().state[CellState::Calculated]));
}
