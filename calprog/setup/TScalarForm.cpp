#include "calprog/setup/TScalarForm.h"

#include "calprog/setup/SetupDrawing.h"

#include "calprog/setup/TOptionForm.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPalette.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/Colour.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace qyr::setup {

namespace {

using namespace drawing;

constexpr int HeaderHeight = 17;
constexpr int UpDownWidth = 13;
constexpr int HelpKindOption = 1;
constexpr int ShortcutsOptionList = 10;

} // namespace

// The drawn grid: the form paints it and takes its clicks.
class ScalarGridView : public QAbstractScrollArea
{
public:
    explicit ScalarGridView(TScalarForm* form) : QAbstractScrollArea(form), form(form)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setContextMenuPolicy(Qt::CustomContextMenu);
        viewport()->setMouseTracking(true);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { viewport()->update(); });
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { this->form->PopupMenu1->popup(mapToGlobal(at)); });
    }
    int TopRow() const { return verticalScrollBar()->value(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        form->PaintGrid(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const int row = RowAt(event->position().toPoint());
        if (row < 0)
            return;
        const int x = int(event->position().x());
        form->ScalarGridSelectCell(row, x < form->nameWidth_                       ? 0
                                        : x < form->nameWidth_ + form->valueWidth_ ? 1
                                                                                   : 2);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int row = RowAt(event->position().toPoint());
        if (const OptionItem* option = form->OptionAt(form->RowOption(row)))
            if (auto* host = model::Services().editorHost)
                host->SelectHelpItem(option->Name(), HelpKindOption);
    }

private:
    int RowAt(QPoint at) const
    {
        const int row = TopRow() + at.y() / std::max(form->rowHeight_, 1);
        return row < form->rows_.GridRows() ? row : -1;
    }
    TScalarForm* form;
};

TScalarForm::TScalarForm(QWidget* owner, Definition* definition)
    : QWidget(owner), Definition_(definition), entry_(qyr::model::ScalarForms(), this)
{
    Setup();
}

TScalarForm::TScalarForm(Qt::WindowStates state, QWidget* owner, const std::string& listName,
                         Definition* definition)
    : QWidget(owner), Definition_(definition), ListName_(listName), Locked_(true),
      entry_(qyr::model::ScalarForms(), this)
{
    Setup();
    if (state != Qt::WindowNoState)
        setWindowState(state);
}

void TScalarForm::Setup()
{
    setObjectName(QStringLiteral("TScalarForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ListName_.empty() ? QStringLiteral("Selected options")
                                     : QStringLiteral("Scalars - ") + ui::ToQString(ListName_));
    HeaderControl1 = new QToolButton(this);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setFocusPolicy(Qt::NoFocus);
    HeaderControl1->setText(Locked_ ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    connect(HeaderControl1, &QToolButton::clicked, this, [this] { HeaderControl1SectionClick(); });

    auto* grid = new ScalarGridView(this);
    ScalarGrid = grid;
    ScalarGrid->setObjectName(QStringLiteral("ScalarGrid"));
    QWidget* cells = grid->viewport();
    ScalarCombo = new QComboBox(cells);
    ScalarCombo->setObjectName(QStringLiteral("ScalarCombo"));
    ScalarCombo->installEventFilter(this);
    EditPanel = new QWidget(cells);
    EditPanel->setObjectName(QStringLiteral("EditPanel"));
    ScalarEdit = new QLineEdit(EditPanel);
    ScalarEdit->setObjectName(QStringLiteral("ScalarEdit"));
    ScalarEdit->installEventFilter(this);
    UpButton = new QToolButton(EditPanel);
    DownButton = new QToolButton(EditPanel);
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {UpButton, DownButton}) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { ScalarUpDownClick(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { ScalarUpDownClick(-1); });
    EditPanel->hide();
    ParamCombo = new QComboBox(cells);
    ParamCombo->setObjectName(QStringLiteral("ParamCombo"));
    ParamCombo->installEventFilter(this);
    ParamCombo->hide();
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("&Remove"), this, [this] { Remove1Click(); })
        ->setObjectName(QStringLiteral("Remove1"));
    PopupMenu1->addAction(QStringLiteral("&Insert"), this, [this] { Insert1Click(); })
        ->setObjectName(QStringLiteral("Insert1"));

    if (Definition_) {
        QStringList names;
        for (int i = 0; i < Definition_->OptionCount(); ++i)
            if (const OptionItem* option = Definition_->GetOption(i))
                names << Oem(option->Name());
        names.sort(Qt::CaseInsensitive);
        names.removeDuplicates();
        ScalarCombo->addItems(names);
        // Every entry is a parameter: the list has no "none" entry.
        for (const ChannelEntry& entry : ChannelEntries(*Definition_))
            if (entry.code != 0)
                ParamCombo->addItem(ui::ToQString(entry.name), entry.code);
    }
    ScalarCombo->setCurrentIndex(-1);
    ParamCombo->setCurrentIndex(-1);
    connect(ScalarCombo, &QComboBox::activated, this, [this](int i) { ScalarComboChange(i); });
    connect(ParamCombo, &QComboBox::activated, this, [this](int i) { ParamComboChange(i); });

    QPalette palette = ScalarEdit->palette();
    palette.setColor(QPalette::Base, PaperColour());
    palette.setColor(QPalette::Text, TextColour());
    for (QWidget* editor : {static_cast<QWidget*>(ScalarEdit), static_cast<QWidget*>(ScalarCombo),
                            static_cast<QWidget*>(ParamCombo)})
        editor->setPalette(palette);

    resize(320, 160 + HeaderHeight);
    Closing = false;
    FormResize();
    ScalarGridNewSelection();
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int r = 0; r < rows_.FilledRows(); ++r)
            lines << QStringLiteral("scalar|%1|%2|%3")
                         .arg(CellText(r, 0), CellText(r, 1), CellText(r, 2));
        return lines;
    });
}

TScalarForm::~TScalarForm()
{
    Closing = true;
}

void TScalarForm::closeEvent(QCloseEvent* event)
{
    Closing = true;
    entry_.Release();
    // Keys posted to the editors and not yet handled go with the window.
    for (QObject* editor : {static_cast<QObject*>(ScalarEdit), static_cast<QObject*>(ScalarCombo),
                            static_cast<QObject*>(ParamCombo)})
        QCoreApplication::removePostedEvents(editor);
    QWidget::closeEvent(event);
}

bool TScalarForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        if (auto* host = model::Services().editorHost)
            host->ShowShortcuts(ShortcutsOptionList);
    return QWidget::event(event);
}

const OptionItem* TScalarForm::OptionAt(int optionIndex) const
{
    if (!Definition_ || optionIndex < 0 || optionIndex >= Definition_->OptionCount())
        return nullptr;
    return Definition_->GetOption(optionIndex);
}

int TScalarForm::ReadRaw(int optionIndex) const
{
    int raw = 0;
    const OptionItem* option = OptionAt(optionIndex);
    const auto* image = qyr::model::CurrentIniMap();
    if (option && image)
        image->ReadOption(*option, raw);
    return raw;
}

QString TScalarForm::ValueText(int optionIndex) const
{
    const OptionItem* option = OptionAt(optionIndex);
    return option ? ui::ToQString(OptionValueText(*Definition_, *option, ReadRaw(optionIndex)))
                  : QString();
}

QString TScalarForm::CellText(int row, int column) const
{
    const OptionItem* option = OptionAt(RowOption(row));
    if (!option)
        return {};
    switch (column) {
    case 0:
        return Oem(option->Name());
    case 1:
        return ValueText(RowOption(row));
    default:
        return Oem(option->GetUnits());
    }
}

int TScalarForm::TopRow() const
{
    return static_cast<const ScalarGridView*>(ScalarGrid)->TopRow();
}

int TScalarForm::VisibleRows() const
{
    const int height = ScalarGrid->height() - 2 * ScalarGrid->frameWidth();
    return std::max(height / std::max(rowHeight_, 1), 1);
}

void TScalarForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TScalarForm::FormResize()
{
    if (Closing)
        return;
    const int w = width();
    HeaderControl1->setGeometry(0, 0, w, HeaderHeight);
    ScalarGrid->setGeometry(0, HeaderHeight, w, std::max(height() - HeaderHeight, 0));
    const int client = std::max(w - 2 * ScalarGrid->frameWidth(), 0);
    const int gridHeight = ScalarGrid->height() - 2 * ScalarGrid->frameWidth();
    const OptionListLayout first = LayoutForWidth(client, 0);
    rowHeight_ = std::max(first.rowHeight, 1);
    const bool allVisible = rows_.GridRows() * rowHeight_ <= gridHeight;
    const OptionListLayout layout =
        allVisible ? first
                   : LayoutForWidth(client, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    nameWidth_ = layout.nameWidth;
    valueWidth_ = layout.valueWidth;
    unitsWidth_ = layout.unitsWidth;
    ScalarGrid->setVerticalScrollBarPolicy(allVisible ? Qt::ScrollBarAlwaysOff
                                                      : Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = ScalarGrid->verticalScrollBar();
    const int visible = std::max(gridHeight / rowHeight_, 1);
    bar->setRange(0, std::max(rows_.GridRows() - visible, 0));
    bar->setPageStep(visible);
    const QFont font = ArialAt(rowHeight_ * 7 / 8);
    for (QWidget* editor : {static_cast<QWidget*>(ScalarEdit), static_cast<QWidget*>(ScalarCombo),
                            static_cast<QWidget*>(ParamCombo)})
        editor->setFont(font);
    if (currentRow_ < TopRow())
        currentRow_ = TopRow();
    else if (currentRow_ > TopRow() + visible - 1)
        currentRow_ = std::min(TopRow() + visible - 1, rows_.GridRows() - 1);
    ScalarGridNewSelection();
}

QRect TScalarForm::CellRect(int row, int column) const
{
    const int top = (row - TopRow()) * rowHeight_;
    switch (column) {
    case 0:
        return {0, top, nameWidth_, rowHeight_ - 1};
    case 1:
        return {nameWidth_ + 1, top, valueWidth_, rowHeight_ - 1};
    default:
        return {nameWidth_ + valueWidth_ + 2, top, unitsWidth_, rowHeight_ - 1};
    }
}

void TScalarForm::DrawFittedText(QPainter& painter, const QString& text, const QRect& cell)
{
    const int height = FittedFontHeight(rowHeight_ * 7 / 8, cell.width(), [&](int h) {
        return QFontMetrics(ArialAt(h)).horizontalAdvance(text);
    });
    painter.setFont(ArialAt(height));
    painter.save();
    painter.setClipRect(cell);
    painter.drawText(cell.adjusted(2, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void TScalarForm::PaintGrid(QPainter& painter, const QRect& area)
{
    if (Closing)
        return;
    painter.fillRect(area, ui::BgrColour(editors::CurrentViewPalette(model::Services().editorHost,
                                                                     &model::Services().cellColours)
                                             .grid));
    const int first = TopRow() + std::max(area.top(), 0) / rowHeight_;
    const int last = std::min(TopRow() + area.bottom() / rowHeight_, rows_.GridRows() - 1);
    painter.setPen(TextColour());
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < 3; ++c) {
            const QRect cell = CellRect(r, c);
            painter.fillRect(cell, PaperColour());
            DrawFittedText(painter, CellText(r, c), cell);
        }
}

void TScalarForm::ScalarGridNewSelection()
{
    if (Closing)
        return;
    const int row = currentRow_;
    const OptionItem* option = OptionAt(RowOption(row));
    if (currentColumn_ == 1 && !option)
        currentColumn_ = 0;
    // The editor takes the focus when the list has it, so typed keys follow the selection.
    const bool active = isActiveWindow() || isAncestorOf(QApplication::focusWidget());
    ScalarCombo->setVisible(currentColumn_ == 0 && !Locked_);
    if (currentColumn_ == 0) {
        EditPanel->hide();
        ParamCombo->hide();
        if (!Locked_) {
            const QRect cell = CellRect(row, 0);
            const int h = std::min(ScalarCombo->sizeHint().height(), std::max(rowHeight_, 8));
            ScalarCombo->setGeometry(cell.left() + 1, cell.top() + (cell.height() - h) / 2,
                                     std::max(cell.width() - 2, 10), h);
            ScalarCombo->setCurrentIndex(option ? ScalarCombo->findText(Oem(option->Name())) : -1);
            if (active)
                ScalarCombo->setFocus();
        }
    } else {
        const QRect cell = CellRect(row, 1);
        if (OptionKindOf(*option) == OptionKind::Channel) {
            EditPanel->hide();
            ParamCombo->setGeometry(cell);
            ParamCombo->setCurrentIndex(ParamCombo->findData(ReadRaw(RowOption(row)) & 0xFFFF));
            ParamCombo->setEnabled(!option->IsReadOnly());
            ParamCombo->show();
            if (active && !option->IsReadOnly())
                ParamCombo->setFocus();
        } else {
            ParamCombo->hide();
            EditPanel->setGeometry(cell);
            ScalarEdit->setGeometry(0, 0, std::max(cell.width() - UpDownWidth, 10), cell.height());
            const int half = std::max(cell.height() / 2, 4);
            UpButton->setGeometry(cell.width() - UpDownWidth, 0, UpDownWidth, half);
            DownButton->setGeometry(cell.width() - UpDownWidth, half, UpDownWidth, half);
            ScalarEdit->setText(ValueText(RowOption(row)));
            EditPanel->show();
            if (active)
                ScalarEdit->setFocus();
        }
    }
    ScalarGrid->viewport()->update();
}

void TScalarForm::MoveTo(int row, int column)
{
    currentRow_ = std::clamp(row, 0, rows_.GridRows() - 1);
    currentColumn_ = column;
    QScrollBar* bar = ScalarGrid->verticalScrollBar();
    if (currentRow_ < bar->value())
        bar->setValue(currentRow_);
    else if (currentRow_ >= bar->value() + VisibleRows())
        bar->setValue(currentRow_ - VisibleRows() + 1);
    Typing = false;
    ScalarGridNewSelection();
}

void TScalarForm::ScalarGridSelectCell(int row, int column)
{
    // A locked list keeps its names; the units are not edited; the entry row has no value.
    if (row < 0 || row >= rows_.GridRows() || column == 2 || (column == 0 && Locked_) ||
        (column == 1 && !rows_.Filled(row))) {
        ScalarGridNewSelection();
        return;
    }
    MoveTo(row, column);
}

void TScalarForm::ShowRows()
{
    FormResize();
    ScalarGrid->viewport()->update();
}

void TScalarForm::HeaderControl1SectionClick()
{
    Locked_ = !Locked_;
    HeaderControl1->setText(Locked_ ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    if (Locked_)
        currentColumn_ = 1;
    ScalarGridNewSelection();
}

void TScalarForm::ScalarComboChange(int index)
{
    if (Locked_ || !Definition_ || index < 0)
        return;
    const std::string name = qyr::model::AnsiToOem(ui::FromQString(ScalarCombo->itemText(index)));
    for (int i = 0; i < Definition_->OptionCount(); ++i) {
        const OptionItem* option = Definition_->GetOption(i);
        if (!option || option->Name() != name)
            continue;
        if (rows_.Choose(currentRow_, i))
            ShowRows();
        ScalarGrid->viewport()->update();
        return;
    }
}

bool TScalarForm::AddRow(int option)
{
    if (!OptionAt(option) || !rows_.Add(option))
        return false;
    ShowRows();
    if (rows_.FilledRows() == 1)
        MoveTo(0, 1);
    return true;
}

void TScalarForm::Insert1Click()
{
    if (!Locked_ && rows_.Insert(currentRow_))
        ShowRows();
}

void TScalarForm::Remove1Click()
{
    if (!Locked_ && rows_.Remove(currentRow_))
        ShowRows();
}

void TScalarForm::AppendRow()
{
    if (!Locked_ && rows_.Append())
        ShowRows();
}

void TScalarForm::ParamComboChange(int index)
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    if (!option || option->IsReadOnly() || index < 0)
        return;
    CommitOptionValue(this, optionIndex, ParamCombo->itemData(index).toInt());
}

void TScalarForm::ScalarUpDownClick(int n)
{
    StepValue(RowOption(currentRow_), n);
}

void TScalarForm::StepValue(int optionIndex, int n)
{
    const OptionItem* option = OptionAt(optionIndex);
    if (!option || option->IsReadOnly())
        return;
    const int stepped = option->StepRaw(ReadRaw(optionIndex), n);
    QPointer<TScalarForm> self(this);
    if (!CommitOptionValue(this, optionIndex, stepped) || !self)
        return;
    ScalarEdit->setText(ui::ToQString(OptionValueText(*Definition_, *option, stepped)));
    // A held button must not go on sending steps after one that waited for the link.
    for (QToolButton* button : {UpButton, DownButton})
        if (button->isDown() && !button->underMouse())
            button->setDown(false);
}

void TScalarForm::EnterValue()
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    if (!option || option->IsReadOnly())
        return;
    Typing = false;
    // An on/off row is toggled by its keys; Enter keeps what it shows.
    if (OptionKindOf(*option) == OptionKind::OnOff)
        return;
    bool readable = false;
    const int raw = option->TextToRaw(ui::FromQString(ScalarEdit->text()), &readable);
    if (!readable) {
        // A typo must not be written to the calibration or sent to the ECU.
        ScalarEdit->setText(ValueText(optionIndex));
        qyr::os::ShowMessage("Invalid value", qyr::model::MessageCaption(),
                             qyr::os::MsgIcon::Warning);
        return;
    }
    QPointer<TScalarForm> self(this);
    if (CommitOptionValue(this, optionIndex, raw) && self) {
        ScalarEdit->setText(ValueText(optionIndex));
        ScalarEdit->selectAll();
    }
}

bool TScalarForm::ScalarEditKey(QKeyEvent* key)
{
    const int optionIndex = RowOption(currentRow_);
    const OptionItem* option = OptionAt(optionIndex);
    if (!option)
        return false;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool readOnly = option->IsReadOnly();
    const int last = rows_.GridRows() - 1;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EnterValue();
        return true;
    case Qt::Key_Escape:
        Typing = false;
        ScalarEdit->setText(ValueText(optionIndex));
        return true;
    case Qt::Key_Up:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    case Qt::Key_Down:
        if (rows_.Filled(currentRow_ + 1))
            MoveTo(currentRow_ + 1, 1);
        return true;
    case Qt::Key_PageUp:
        MoveTo(std::max(currentRow_ - (VisibleRows() - 1), 0), 1);
        return true;
    case Qt::Key_PageDown:
        MoveTo(std::min(currentRow_ + VisibleRows() - 1, rows_.FilledRows() - 1), 1);
        return true;
    case Qt::Key_F2:
        Typing = true;
        return true;
    case Qt::Key_Tab:
        if (Locked_) {
            if (rows_.Filled(currentRow_ + 1))
                MoveTo(currentRow_ + 1, 1);
            return true;
        }
        if (currentRow_ == rows_.FilledRows() - 1 && rows_.HasEntryRow())
            AppendRow();
        if (currentRow_ < rows_.GridRows() - 1 || !rows_.HasEntryRow())
            MoveTo(std::min(currentRow_ + 1, last), 0);
        return true;
    case Qt::Key_Backtab:
        if (Locked_) {
            if (currentRow_ > 0)
                MoveTo(currentRow_ - 1, 1);
        } else {
            MoveTo(currentRow_, 0);
        }
        return true;
    case Qt::Key_Backspace:
        if (readOnly)
            return true;
        Typing = true;
        return false;
    default:
        break;
    }
    const bool onOff = OptionKindOf(*option) == OptionKind::OnOff;
    const bool sign = key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus;
    if (sign && !onOff) {
        if (readOnly)
            return true;
        const bool plus = key->key() == Qt::Key_Plus;
        if (Typing) {
            QString text = ScalarEdit->text();
            if (!plus && !text.startsWith(u'-'))
                text.prepend(u'-');
            else if (plus && text.startsWith(u'-'))
                text.remove(0, 1);
            ScalarEdit->setText(text);
        } else {
            StepValue(optionIndex, (plus ? 1 : -1) * (ctrl ? 10 : 1));
        }
        return true;
    }
    const QString text = key->text();
    if (text.size() != 1 || text[0].unicode() >= 0x80)
        return readOnly;
    switch (ScalarCharAction(char(text[0].unicode()), onOff, readOnly)) {
    case ScalarChar::Drop:
        return true;
    case ScalarChar::Toggle:
        StepValue(optionIndex, 1);
        return true;
    case ScalarChar::Search:
        return true;
    case ScalarChar::Enter:
        Typing = true;
        return false;
    }
    return false;
}

bool TScalarForm::ScalarComboKey(QKeyEvent* key)
{
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
        if (!shift && rows_.Filled(currentRow_))
            MoveTo(currentRow_, 1);
        return true;
    case Qt::Key_Backtab:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    case Qt::Key_Insert:
        Insert1Click();
        return true;
    case Qt::Key_Delete:
        Remove1Click();
        return true;
    case Qt::Key_PageDown:
        MoveTo(std::min(currentRow_ + VisibleRows() - 1, rows_.GridRows() - 1), 0);
        return true;
    case Qt::Key_PageUp:
        MoveTo(std::max(currentRow_ - (VisibleRows() - 1), 0), 0);
        return true;
    default:
        return false;
    }
}

bool TScalarForm::ParamComboKey(QKeyEvent* key)
{
    if (key->modifiers() & Qt::AltModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (rows_.Filled(currentRow_ + 1))
            MoveTo(currentRow_ + 1, 1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        if (currentRow_ > 0)
            MoveTo(currentRow_ - 1, 1);
        return true;
    default:
        return false;
    }
}

bool TScalarForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ScalarEdit)
            return ScalarEditKey(key);
        if (watched == ScalarCombo)
            return ScalarComboKey(key);
        if (watched == ParamCombo)
            return ParamComboKey(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TScalarForm::RefreshScalar(int optionIndex)
{
    for (int r = 0; r < rows_.FilledRows(); ++r) {
        if (RowOption(r) != optionIndex)
            continue;
        // The row being edited in the active list keeps what the user has in its editor.
        if (r == currentRow_ && currentColumn_ == 1 && !(isActiveWindow() && Typing))
            ScalarGridNewSelection();
    }
    ScalarGrid->viewport()->update();
}

void TScalarForm::RefreshUserScaled()
{
    ScalarGrid->viewport()->update();
    if (isVisible() && !Typing)
        ScalarGridNewSelection();
}

void TScalarForm::PrintWindow(QPrinter& printer, QPainter& painter)
{
    PrintScalarForm(painter, ui::PagePixels(printer).size(), ui::PrinterResolution(printer),
                    [&] { ui::NewPage(printer); });
}

void TScalarForm::PrintScalarForm(QPainter& painter, QSize pageSize, int dpiY,
                                  const std::function<void()>& newPage)
{
    const OptionPrintStyle style{12, QStringLiteral("XXXXXX"),
                                 QStringLiteral("Selected Options - '") + windowTitle() + u'\''};
    PrintOptionRows(painter, pageSize, dpiY, newPage, style, rows_.FilledRows(), [this](int row) {
        return PrintedOptionRow{CellText(row, 0), CellText(row, 1), CellText(row, 2)};
    });
}

void TScalarForm::CopyScalarValue()
{
    editors::ZelkClipbrd* clipboard = model::Services().clipboard;
    if (!clipboard)
        return;
    components::VEditSettings settings;
    settings.EditType = components::etFloat;
    const components::VEditResult read =
        components::ValidateText(settings, ui::FromQString(ScalarEdit->text()));
    // A text that holds no number copies nothing.
    if (read.Code == components::veUnreadable)
        return;
    const double value = read.Value;
    clipboard->SetData(&value, 1, 1);
    clipboard->CopyToClipboard();
}

void TScalarForm::PasteScalarValue()
{
    editors::ZelkClipbrd* clipboard = model::Services().clipboard;
    double value = 0;
    if (clipboard) {
        clipboard->Resample(1, 1);
        value = clipboard->GetResampled(0, 0);
    }
    ScalarEdit->setText(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

bool GetScalarRowItem(const TScalarForm& list, int row, int& option)
{
    if (row < 0 || row >= ScalarMaxRows || list.RowOption(row) < 0)
        return false;
    option = list.RowOption(row);
    return true;
}

int FindScalarForm(int after, const Definition* definition)
{
    const auto& forms = qyr::model::ScalarForms();
    for (int i = std::max(after + 1, 0); i < int(forms.size()); ++i)
        if (auto* list = dynamic_cast<TScalarForm*>(forms[std::size_t(i)]))
            if (list->ListDefinition() == definition)
                return i;
    return -1;
}

void CloseScalarForms(const Definition* definition)
{
    const std::vector<qyr::model::ScalarView*> open = qyr::model::ScalarForms();
    for (qyr::model::ScalarView* view : open)
        if (auto* list = dynamic_cast<TScalarForm*>(view);
            list && list->ListDefinition() == definition)
            list->close();
}

} // namespace qyr::setup
