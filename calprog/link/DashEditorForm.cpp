#include "calprog/link/DashEditorForm.h"

#include "calprog/link/DashInfoWnd.h"

#include "calprog/link/DashDraw.h"
#include "calprog/model/ExtraCalibration.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QAction>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qyr::link {

namespace {

constexpr int HelpContext = 800;

constexpr int DeleteKey = 46;

// The panel the elements live on: its mouse events and size changes go to the editor.
class DashPanel : public QWidget
{
public:
    DashPanel(TDashEditForm* editor, QWidget* parent) : QWidget(parent), editor_(editor)
    {
        setObjectName("Panel");
        setMouseTracking(true);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        editor_->FormMouseDown(e->button(), e->modifiers(), p.x(), p.y());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        editor_->FormMouseMove(p.x(), p.y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        editor_->FormMouseUp(e->button(), p.x(), p.y());
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        editor_->PanelResize();
    }

private:
    TDashEditForm* editor_;
};

struct ToolDef
{
    const char* name;
    int tag;
    const char* hint;
};

// Tool bar order.
const ToolDef toolDefs[] = {
    {"PointerBtn", 0, "Pointer"},
    {"RoundTachoBtn", CircularTacho, "Circular tacho"},
    {"TachoBtn", BarTacho, "Bar tacho"},
    {"VTBarBtn", TriangularBarVertical, "Triangular bar (vertical)"},
    {"HTBarBtn", TriangularBarHorizontal, "Triangular bar (horizontal)"},
    {"VSBarBtn", SquareBarVertical, "Square bar (vertical)"},
    {"HSBarBtn", SquareBarHorizontal, "Square bar (horizontal)"},
    {"TextBtn", Label, "Label"},
    {"ValueBtn", Value, "Value"},
    {"LimitBtn", LimitMarks, "Limit marks"},
    {"WarningBtn", Messages, "Messages"},
    {"AlarmBtn", Warning, "Warning"},
    {"ErrorBtn", OutOfRange, "Out of range"},
};

// A tool's picture: the element's own preview in miniature, an arrow for the pointer.
QIcon ToolIcon(int tag)
{
    if (tag == 0) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.drawPolygon(
            QPolygonF({{6, 2}, {6, 19}, {10, 15}, {14, 22}, {16, 21}, {12, 14}, {18, 14}}));
        return QIcon(QPixmap::fromImage(image));
    }
    DashElementRecord r = DefaultDashElement(DashElementType(tag));
    r.fontSize = 8;
    r.title.clear();
    const double scale = 24.0 / std::max(r.width, r.height);
    r.width = std::max(8, int(r.width * scale));
    r.height = std::max(8, int(r.height * scale));
    TDisplay d(r);
    d.Draw(DashBlack);
    return QIcon(QPixmap::fromImage(d.image));
}

struct InsertDef
{
    const char* name;
    const char* caption;
    int tag;
    void (TDashEditForm::*handler)();
    bool separatorAfter;
};

const InsertDef insertDefs[] = {
    {"Bartacho1", "&Bar tacho", BarTacho, &TDashEditForm::Bartacho1Click, false},
    {"Circulartacho1", "&Circular tacho", CircularTacho, &TDashEditForm::Circulartacho1Click, true},
    {"Verticalbar1", "&Triangular bar (vertical)", TriangularBarVertical,
     &TDashEditForm::Verticalbar1Click, false},
    {"Horizontalbar1", "T&riangluar bar (horizontal)", TriangularBarHorizontal,
     &TDashEditForm::Horizontalbar1Click, false},
    {"N1", "&Square bar (vertical)", SquareBarVertical, &TDashEditForm::N1Click, false},
    {"Squarebarhorizontal1", "S&quare bar (horizontal)", SquareBarHorizontal,
     &TDashEditForm::Squarebarhorizontal1Click, true},
    {"Text1", "&Label", Label, &TDashEditForm::Text1Click, false},
    {"Value1", "&Value", Value, &TDashEditForm::Value1Click, true},
    {"Limitmarks1", "&Limit marks", LimitMarks, &TDashEditForm::Limitmarks1Click, true},
    {"Warningmessages1", "&Messages", Messages, &TDashEditForm::Warningmessages1Click, false},
    {"Warning1", "&Warning", Warning, &TDashEditForm::Warning1Click, false},
    {"Parameteroutofrange1", "&Out of range", OutOfRange, &TDashEditForm::Parameteroutofrange1Click,
     false},
};

QString DashFilter()
{
    return QStringLiteral("Dash files (*.dsh)|*.dsh|All files (*.*)|*");
}

// Open and Save As share everything but the mode and the title.
void SetUpDashDialog(qyr::ui::FileDialog& dialog, const char* title, const std::string& folder)
{
    dialog.SetTitle(title);
    dialog.SetFilter(DashFilter());
    dialog.SetDefaultExtension("dsh");
    if (!folder.empty())
        dialog.SetFolder(qyr::ui::ToQString(folder));
}

} // namespace

ui::WindowSlot<TDashEditForm>& DashEditForm()
{
    static ui::WindowSlot<TDashEditForm> form;
    return form;
}

TDashImage::TDashImage(TDashEditForm* editor, QWidget* panel) : QLabel(panel), editor_(editor)
{
    setMouseTracking(true);
}

void TDashImage::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    editor_->ElementMouseDown(Tag, e->button(), e->modifiers(), p.x(), p.y());
}

void TDashImage::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    editor_->ElementMouseMove(Tag, p.x(), p.y());
}

void TDashImage::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    editor_->ElementMouseUp(Tag, e->button(), p.x(), p.y());
}

TDashEditForm::TDashEditForm(qyr::model::CalibrationRef calibration, QWidget* owner)
    : QDialog(owner), calibration_(calibration), definition_(calibration.Definition())
{
    setObjectName("DashEditForm");
    setWindowTitle("Dash Editor");
    setProperty("HelpContext", HelpContext);
    DashEditForm() = this;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    QMenu* file = menuBar_->addMenu("&File");
    file->setObjectName("File1");
    auto add = [this](QMenu* menu, const char* name, const char* caption,
                      void (TDashEditForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    add(file, "New2", "&New", &TDashEditForm::New2Click);
    add(file, "Open1", "&Open...", &TDashEditForm::Open1Click);
    add(file, "SaveAs1", "Save &As...", &TDashEditForm::SaveAs1Click);
    add(file, "Exit1", "E&xit", &TDashEditForm::Exit1Click);
    QMenu* insert = menuBar_->addMenu("&Insert");
    insert->setObjectName("Insert1");
    for (const InsertDef& d : insertDefs) {
        add(insert, d.name, d.caption, d.handler);
        if (d.separatorAfter)
            insert->addSeparator();
    }
    QMenu* general = menuBar_->addMenu("&General");
    general->setObjectName("General1");
    add(general, "Backgroundcolour1", "&Background colour...",
        &TDashEditForm::Backgroundcolour1Click);
    add(general, "Screencolour1", "&Warning colour...", &TDashEditForm::Screencolour1Click);
    for (QMenu* m : {file, insert, general})
        connect(m, &QMenu::aboutToShow, this, &TDashEditForm::File1Click);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar1");
    tools_ = new QButtonGroup(this);
    tools_->setExclusive(true);
    for (const ToolDef& t : toolDefs) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(t.name);
        b->setCheckable(true);
        b->setToolTip(t.hint);
        b->setIcon(ToolIcon(t.tag));
        b->setIconSize(QSize(24, 24));
        b->setChecked(t.tag == 0);
        tools_->addButton(b, t.tag);
        toolBar_->addWidget(b);
    }
    connect(tools_, &QButtonGroup::idClicked, this, &TDashEditForm::SpeedButton1Click);
    layout->addWidget(toolBar_);

    panel_ = new DashPanel(this, this);
    layout->addWidget(panel_, 1);

    PaintPanel();
    resize(DesignWidth,
           DesignHeight + toolBar_->sizeHint().height() + menuBar_->sizeHint().height());
}

TDashEditForm::~TDashEditForm() = default;

QToolButton* TDashEditForm::ToolButton(int tag) const
{
    return qobject_cast<QToolButton*>(tools_->button(tag));
}

TDashImage* TDashEditForm::Image(int i) const
{
    return images_.at(static_cast<size_t>(i)).get();
}

void TDashEditForm::ChooseTool(int tag)
{
    tool_ = tag;
    if (auto* b = tools_->button(tag))
        b->setChecked(true);
}

void TDashEditForm::SpeedButton1Click(int tag)
{
    tool_ = tag;
}

void TDashEditForm::Bartacho1Click()
{
    ChooseTool(BarTacho);
}
void TDashEditForm::Circulartacho1Click()
{
    ChooseTool(CircularTacho);
}
void TDashEditForm::Verticalbar1Click()
{
    ChooseTool(TriangularBarVertical);
}
void TDashEditForm::Horizontalbar1Click()
{
    ChooseTool(TriangularBarHorizontal);
}
void TDashEditForm::N1Click()
{
    ChooseTool(SquareBarVertical);
}
void TDashEditForm::Squarebarhorizontal1Click()
{
    ChooseTool(SquareBarHorizontal);
}
void TDashEditForm::Text1Click()
{
    ChooseTool(Label);
}
void TDashEditForm::Value1Click()
{
    ChooseTool(Value);
}
void TDashEditForm::Limitmarks1Click()
{
    ChooseTool(LimitMarks);
}
void TDashEditForm::Warningmessages1Click()
{
    ChooseTool(Messages);
}
void TDashEditForm::Warning1Click()
{
    ChooseTool(Warning);
}
void TDashEditForm::Parameteroutofrange1Click()
{
    ChooseTool(OutOfRange);
}

void TDashEditForm::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button != Qt::LeftButton || tool_ == 0)
        return;
    saved_ = false;
    if (!PlaceElement(list_, tool_, x, y)) {
        DeselectAll(list_);
        RedrawAll();
        return;
    }
    SyncImages();
}

void TDashEditForm::FormMouseMove(int, int)
{
    panel_->setCursor(Qt::ArrowCursor);
    overElement_ = false;
}

void TDashEditForm::FormMouseUp(Qt::MouseButton, int, int)
{
    ChooseTool(0);
}

void TDashEditForm::FormKeyDown(int key)
{
    if (key != DeleteKey)
        return;
    DeleteSelected(list_);
    saved_ = false;
    SyncImages();
}

void TDashEditForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        FormKeyDown(DeleteKey);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDashEditForm::ElementMouseMove(int tag, int x, int y)
{
    if (tag < 0 || tag >= list_.Count())
        return;
    TDisplay* e = list_.Element(tag);
    if (dragging_) {
        saved_ = false;
        DragElement(
            e->fields,
            {.top = dragTop_, .bottom = dragBottom_, .left = dragLeft_, .right = dragRight_}, x, y,
            pressX_, pressY_);
        RedrawElement(tag);
        return;
    }
    const DashEdges edges = EdgesAt(x, y, e->fields.width, e->fields.height);
    dragTop_ = edges.top;
    dragBottom_ = edges.bottom;
    dragLeft_ = edges.left;
    dragRight_ = edges.right;
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor, Qt::SizeFDiagCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                             Qt::SizeVerCursor};
    Image(tag)->setCursor(shapes[static_cast<int>(CursorFor(edges))]);
    pressX_ = x;
    pressY_ = y;
    overElement_ = true;
}

void TDashEditForm::ElementMouseDown(int tag, Qt::MouseButton button,
                                     Qt::KeyboardModifiers modifiers, int, int)
{
    if (!overElement_ || tag < 0 || tag >= list_.Count())
        return;
    if (button == Qt::RightButton) {
        saved_ = false;
        QPointer<TDashEditForm> self(this);
        {
            TDashInfoForm info(list_.Element(tag), this, definition_);
            qyr::ui::ExecModal(info);
        }
        if (self)
            RedrawElement(tag);
        return;
    }
    if (!(modifiers & Qt::ControlModifier))
        DeselectAll(list_);
    list_.Element(tag)->selected = true;
    dragging_ = true;
    RedrawAll();
}

void TDashEditForm::ElementMouseUp(int tag, Qt::MouseButton, int x, int y)
{
    if (dragging_)
        ElementMouseMove(tag, x, y);
    dragging_ = false;
}

bool TDashEditForm::AskSaveChanges()
{
    if (saved_)
        return true;
    const auto answer = qyr::os::ShowMessage(
        "Save changes to dash?", "Confirm", qyr::os::MsgIcon::Question, qyr::os::MsgButtons::YesNo);
    if (answer == qyr::os::MsgAnswer::Yes)
        SaveAs1Click();
    return true;
}

void TDashEditForm::New2Click()
{
    AskSaveChanges();
    list_.Clear();
    list_.background = DashBlack;
    list_.warningColour = DashRed;
    SyncImages();
    resize(OldDashWidth,
           toolBar_->sizeHint().height() + menuBar_->sizeHint().height() + OldDashHeight);
    list_.width = OldDashWidth;
    list_.height = OldDashHeight;
    PaintPanel();
    setWindowTitle("Dash Editor");
    saved_ = true;
}

void TDashEditForm::Open1Click()
{
    AskSaveChanges();
    qyr::ui::FileDialog dialog(qyr::ui::FileDialog::Mode::Open);
    SetUpDashDialog(dialog, "Open Dash", DashFolder ? DashFolder() : std::string());
    if (!dialog.Execute(this))
        return;
    saved_ = true;
    const std::string path = qyr::ui::FromQString(dialog.FileName());
    if (LoadDash(path) && SetDashFolder)
        SetDashFolder(qyr::ui::FromQString(QFileInfo(dialog.FileName()).absolutePath()));
}

void TDashEditForm::SaveAs1Click()
{
    qyr::ui::FileDialog dialog(qyr::ui::FileDialog::Mode::Save);
    SetUpDashDialog(dialog, "Save Dash", DashFolder ? DashFolder() : std::string());
    if (!dialog.Execute(this))
        return;
    const std::string path = qyr::ui::FromQString(dialog.FileName());
    std::string savedAs, error;
    if (!SaveDash(path, &savedAs, &error)) {
        // The dash stays as it is, still marked changed, so nothing is lost.
        qyr::os::ShowMessage("Cannot save the dash to " + (savedAs.empty() ? path : savedAs) +
                                 (error.empty() ? std::string() : "\n" + error),
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Error);
        return;
    }
    saved_ = true;
    if (SetDashFolder)
        SetDashFolder(qyr::ui::FromQString(QFileInfo(dialog.FileName()).absolutePath()));
    const bool loaded = CalibrationLoaded && CalibrationLoaded();
    // Only while the calibration still holds the definition the dash was made for.
    for (auto* w : DashWindowsToReload(definition_, calibration_.Definition(), loaded, savedAs))
        w->Reload();
}

void TDashEditForm::Exit1Click()
{
    done(qyr::ui::mrOk);
}

void TDashEditForm::done(int result)
{
    if (closing_)
        return;
    closing_ = true;
    FormClose();
    QDialog::done(result);
    closing_ = false;
}

void TDashEditForm::FormClose()
{
    AskSaveChanges();
}

int TDashEditForm::RunColourDialog(int32_t& colour)
{
    QColorDialog dialog(DashColour(colour), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const int result = qyr::ui::ExecModal(dialog);
    if (result == qyr::ui::mrOk) {
        colour = int32_t(qyr::ui::BgrValue(dialog.currentColor()));
    }
    return result;
}

void TDashEditForm::Backgroundcolour1Click()
{
    int32_t colour = list_.background;
    if (RunColourDialog(colour) != qyr::ui::mrOk)
        return;
    list_.background = colour;
    saved_ = false;
    PaintPanel();
    RedrawAll();
}

void TDashEditForm::Screencolour1Click()
{
    int32_t colour = list_.warningColour;
    if (RunColourDialog(colour) != qyr::ui::mrOk)
        return;
    list_.warningColour = colour;
    saved_ = false;
}

void TDashEditForm::PanelResize()
{
    list_.width = panel_->width();
    list_.height = panel_->height();
}

void TDashEditForm::File1Click()
{
    overElement_ = false;
}

bool TDashEditForm::LoadDash(const std::string& path)
{
    std::string error;
    const bool ok =
        qyr::link::LoadDash(list_, path, definition_ ? definition_->ParamCount() : 0, &error);
    if (ok) {
        // The panel takes the file's design size; the elements are in its pixels.
        const int32_t w = list_.width, h = list_.height;
        resize(width() + (w - panel_->width()), height() + (h - panel_->height()));
        panel_->resize(w, h);
        list_.width = w;
        list_.height = h;
    } else {
        qyr::os::ShowMessage("Cannot read the dash " + path + (error.empty() ? "" : "\n" + error),
                             qyr::model::MessageCaption(), qyr::os::MsgIcon::Error);
    }
    PaintPanel();
    SyncImages();
    return ok;
}

bool TDashEditForm::SaveDash(const std::string& path, std::string* savedAs, std::string* error)
{
    const std::string type = definition_ ? definition_->EcuType() : "";
    const std::string version = definition_ ? definition_->EcuVersion() : "";
    return qyr::link::SaveDash(list_, path, type, version, savedAs, error);
}

void TDashEditForm::PaintPanel()
{
    QPalette p = panel_->palette();
    p.setColor(QPalette::Window, DashColour(list_.background));
    panel_->setPalette(p);
}

void TDashEditForm::SyncImages()
{
    while (images_.size() > static_cast<size_t>(list_.Count()))
        images_.pop_back();
    while (images_.size() < static_cast<size_t>(list_.Count())) {
        images_.emplace_back(new TDashImage(this, panel_));
        images_.back()->show();
    }
    for (size_t i = 0; i < images_.size(); ++i)
        images_[i]->Tag = static_cast<int>(i);
    RedrawAll();
}

void TDashEditForm::RedrawElement(int i)
{
    TDisplay* e = list_.Element(i);
    e->Draw(list_.background, list_.width, list_.height);
    TDashImage* image = Image(i);
    image->setGeometry(e->fields.x, e->fields.y, e->image.width(), e->image.height());
    image->setPixmap(QPixmap::fromImage(e->image));
}

void TDashEditForm::RedrawAll()
{
    for (int i = 0; i < list_.Count(); ++i)
        RedrawElement(i);
}

} // namespace qyr::link
