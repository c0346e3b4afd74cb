/*
 * Builds the options dialog and keeps a private copy of the option values in step with its
 * controls. The constructor makes the pages, fills them from values_ and only then connects the
 * signals. From there the handlers write edits straight into values_, so refilling a page when a
 * tab is opened loses nothing. filling_ marks changes made by code, and handlers whose signals
 * also fire for such changes return early while it is set. OK and Cancel only close the dialog, so
 * using or dropping the copy is left to the caller.
 */
#include "logprog/shell/TConfigForm.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qyr::logshell {

namespace {

// The red byte is lowest, as in a Windows COLORREF, so 0x00FF8000 gives red 0, green 128 and blue
// 255. Bits above the low 24 are ignored.
QColor FromColourRef(uint32_t colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// Names are held as encoded bytes; this turns them back into text and is the reverse of the
// encodeName call in LoadLogoClick.
QString FileNameText(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Entries go in the order of GraphColourList(), without sorting, because the change handlers use
// the combo's index directly as an index into that list.
QComboBox* ColourCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (const auto& colour : GraphColourList()) {
        QPixmap swatch(16, 12);
        swatch.fill(FromColourRef(colour.value));
        combo->addItem(QIcon(swatch), QLatin1String(colour.name));
    }
    return combo;
}

// The 26 entries run from a: to z:, so an index is the letter's distance from 'a': index 3 is d:.
// FormShow and the drive handlers convert on that basis.
QComboBox* DriveCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (char letter = 'a'; letter <= 'z'; ++letter)
        combo->addItem(QStringLiteral("%1:").arg(QChar(letter)));
    return combo;
}

} // namespace

// The silver fill must come first and the paper before the grid lines, since a later step covers
// what lies under it. The whole image is painted, so it may come in uninitialised.
void DrawPaperPreview(QImage& image, uint32_t paper, uint32_t grid)
{
    QPainter p(&image);
    const QColor silver = FromColourRef(0xC0C0C0);
    const int w = image.width(), h = image.height();
    p.fillRect(image.rect(), silver);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the width and height given to drawRect, hence the
    // minus one here and in the adjusted inner rectangle.
    p.drawRect(0, 0, w - 1, h - 1);
    const QRect inner(5, 5, w - 10, h - 10);
    p.setPen(QPen(FromColourRef(grid), 1));
    p.setBrush(FromColourRef(paper));
    p.drawRect(inner.adjusted(0, 0, -1, -1));
    // Integer division places the lines: for a 120 by 90 image the inner area is 110 by 80 from
    // (5, 5), giving x at 32, 60 and 87 and y at 25, 45 and 65.
    for (int quarter = 1; quarter <= 3; ++quarter) {
        const int x = inner.left() + inner.width() * quarter / 4;
        const int y = inner.top() + inner.height() * quarter / 4;
        p.drawLine(x, inner.top(), x, inner.bottom());
        p.drawLine(inner.left(), y, inner.right(), y);
    }
}

// The pages are created without a parent and belong to the tab widget once addTab takes them; the
// other controls are owned through their parents, so nothing here needs a delete.
TConfigForm::TConfigForm(const OptionValues& values, QWidget* parent)
    : QDialog(parent), values_(values)
{
    setObjectName(QStringLiteral("TConfigForm"));
    setWindowTitle(QStringLiteral("QyrLog Options"));

    GraphPC = new QTabWidget(this);
    GraphPC->setObjectName(QStringLiteral("GraphPC"));

    // Graph Colours
    ColourSheet = new QWidget;
    ColourSheet->setObjectName(QStringLiteral("ColourSheet"));
    auto* colours = new QGridLayout(ColourSheet);
    PCCombo = ColourCombo(ColourSheet, "PCCombo");
    GCCombo = ColourCombo(ColourSheet, "GCCombo");
    ACCombo = ColourCombo(ColourSheet, "ACCombo");
    ALCombo = ColourCombo(ColourSheet, "ALCombo");
    const std::pair<const char*, QComboBox*> combos[] = {{"Paper Colour", PCCombo},
                                                         {"Grid Colour", GCCombo},
                                                         {"Axis Colour", ACCombo},
                                                         {"Axis Label", ALCombo}};
    // row counts the left-hand rows as they are added: 0 to 3 for the combos and 4 for the
    // preview. It ends at 5, which the Graph Lines box uses as its row span so that it stands
    // beside all of them.
    int row = 0;
    for (const auto& [caption, combo] : combos) {
        colours->addWidget(new QLabel(QLatin1String(caption), ColourSheet), row, 0);
        colours->addWidget(combo, row++, 1);
    }
    PaperPreview = new QLabel(ColourSheet);
    PaperPreview->setObjectName(QStringLiteral("PaperPreview"));
    // The label's fixed size is also the size of the image painted for it, so the preview is shown
    // one to one.
    PaperPreview->setFixedSize(120, 90);
    colours->addWidget(PaperPreview, row++, 0, 1, 2, Qt::AlignCenter);
    auto* lines = new QGroupBox(QStringLiteral("Graph Lines"), ColourSheet);
    auto* linesLayout = new QHBoxLayout(lines);
    LineColours = new QListWidget(lines);
    LineColours->setObjectName(QStringLiteral("LineColours"));
    // All fifteen slots in sight.
    LineColours->setMinimumHeight(LineColours->fontMetrics().height() * 15 + 12);
    linesLayout->addWidget(LineColours);
    auto* moves = new QVBoxLayout;
    IPBtn = new QPushButton(QStringLiteral("Up"), lines);
    IPBtn->setObjectName(QStringLiteral("IPBtn"));
    DPBtn = new QPushButton(QStringLiteral("Down"), lines);
    DPBtn->setObjectName(QStringLiteral("DPBtn"));
    moves->addWidget(IPBtn);
    moves->addWidget(DPBtn);
    moves->addStretch();
    linesLayout->addLayout(moves);
    colours->addWidget(lines, 0, 2, row, 1);
    GraphPC->addTab(ColourSheet, QStringLiteral("Graph Colours"));

    // Read
    ReadSheet = new QWidget;
    ReadSheet->setObjectName(QStringLiteral("ReadSheet"));
    auto* read = new QVBoxLayout(ReadSheet);
    auto* fns = new QGroupBox(QStringLiteral("File Naming System"), ReadSheet);
    fns->setObjectName(QStringLiteral("FNSRG"));
    auto* fnsLayout = new QVBoxLayout(fns);
    FNSManual = new QRadioButton(QStringLiteral("Manual"), fns);
    FNSManual->setObjectName(QStringLiteral("FNSManual"));
    FNSDate = new QRadioButton(QStringLiteral("Date - DDMMYY_XXX"), fns);
    FNSDate->setObjectName(QStringLiteral("FNSDate"));
    fnsLayout->addWidget(FNSManual);
    fnsLayout->addWidget(FNSDate);
    read->addWidget(fns);
    ForceRadio = new QCheckBox(QStringLiteral("Force Radio Beacons"), ReadSheet);
    ForceRadio->setObjectName(QStringLiteral("ForceRadio"));
    read->addWidget(ForceRadio);
    read->addStretch();
    GraphPC->addTab(ReadSheet, QStringLiteral("Read"));

    // PCMCIA
    PCMCIASheet = new QWidget;
    PCMCIASheet->setObjectName(QStringLiteral("PCMCIASheet"));
    auto* cards = new QGridLayout(PCMCIASheet);
    S0Drive = DriveCombo(PCMCIASheet, "S0Drive");
    S1Drive = DriveCombo(PCMCIASheet, "S1Drive");
    cards->addWidget(new QLabel(QStringLiteral("Slot 0 Mapped To:"), PCMCIASheet), 0, 0);
    cards->addWidget(S0Drive, 0, 1);
    cards->addWidget(new QLabel(QStringLiteral("Slot 1 Mapped To"), PCMCIASheet), 1, 0);
    cards->addWidget(S1Drive, 1, 1);
    auto* active = new QGroupBox(QStringLiteral("Active Slot"), PCMCIASheet);
    active->setObjectName(QStringLiteral("ASGroup"));
    auto* activeLayout = new QVBoxLayout(active);
    // The two slot buttons get no caption here, because it depends on the card mapping;
    // RenewSlotCaptions sets it.
    ASSlot0 = new QRadioButton(active);
    ASSlot0->setObjectName(QStringLiteral("ASSlot0"));
    ASSlot1 = new QRadioButton(active);
    ASSlot1->setObjectName(QStringLiteral("ASSlot1"));
    activeLayout->addWidget(ASSlot0);
    activeLayout->addWidget(ASSlot1);
    cards->addWidget(active, 2, 0, 1, 2);
    GraphPC->addTab(PCMCIASheet, QStringLiteral("PCMCIA"));

    // Printing
    PrintSheet = new QWidget;
    PrintSheet->setObjectName(QStringLiteral("PrintSheet"));
    auto* printing = new QGridLayout(PrintSheet);
    auto* position = new QGroupBox(QStringLiteral("Logo Position"), PrintSheet);
    auto* positionLayout = new QHBoxLayout(position);
    PPLeft = new QRadioButton(QStringLiteral("Left"), position);
    PPLeft->setObjectName(QStringLiteral("PPLeft"));
    PPCentre = new QRadioButton(QStringLiteral("Centre"), position);
    PPCentre->setObjectName(QStringLiteral("PPCentre"));
    PPRight = new QRadioButton(QStringLiteral("Right"), position);
    PPRight->setObjectName(QStringLiteral("PPRight"));
    for (QRadioButton* button : {PPLeft, PPCentre, PPRight})
        positionLayout->addWidget(button);
    printing->addWidget(position, 0, 0, 1, 3);
    LogoImage = new QLabel(PrintSheet);
    LogoImage->setObjectName(QStringLiteral("LogoImage"));
    LogoImage->setFixedSize(160, 60);
    LogoImage->setFrameShape(QFrame::Box);
    // A picture is stretched to fill the label without keeping its proportions, so a square logo
    // looks much wider than it is high.
    LogoImage->setScaledContents(true);
    printing->addWidget(LogoImage, 1, 0, 2, 1);
    LoadLogo = new QPushButton(QStringLiteral("Load..."), PrintSheet);
    LoadLogo->setObjectName(QStringLiteral("LoadLogo"));
    ClearLogo = new QPushButton(QStringLiteral("Clear"), PrintSheet);
    ClearLogo->setObjectName(QStringLiteral("ClearLogo"));
    printing->addWidget(LoadLogo, 1, 1);
    printing->addWidget(ClearLogo, 2, 1);
    AppendDate = new QCheckBox(QStringLiteral("Append Date"), PrintSheet);
    AppendDate->setObjectName(QStringLiteral("AppendDate"));
    printing->addWidget(AppendDate, 3, 0, 1, 2);
    printing->addWidget(new QLabel(QStringLiteral("Text"), PrintSheet), 4, 0);
    CaptionText = new QLineEdit(PrintSheet);
    CaptionText->setObjectName(QStringLiteral("CaptionText"));
    printing->addWidget(CaptionText, 4, 1, 1, 2);
    printing->setRowStretch(5, 1);
    GraphPC->addTab(PrintSheet, QStringLiteral("Printing"));

    // Read and PCMCIA are carried through but not offered.
    GraphPC->setTabVisible(GraphPC->indexOf(ReadSheet), false);
    // Hiding the tabs instead of removing them keeps both pages in the tab widget, so their
    // controls exist for FormShow and are deleted with it.
    GraphPC->setTabVisible(GraphPC->indexOf(PCMCIASheet), false);

    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GraphPC);
    layout->addLayout(buttons);

    // The values are in the controls before any handler is connected.
    FormShow();
    // Called directly because currentChanged is not connected yet and so would not fill the page
    // that is open at the start.
    ColourSheetShow();
    ShowPrinting();

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(GraphPC, &QTabWidget::currentChanged, this, [this] { GraphPCChange(); });
    // activated is sent only for a choice by the user, not for setCurrentIndex, so the four colour
    // handlers need no filling_ test.
    connect(PCCombo, &QComboBox::activated, this, [this] { PCComboChange(); });
    connect(GCCombo, &QComboBox::activated, this, [this] { GCComboChange(); });
    connect(ACCombo, &QComboBox::activated, this, [this] { ACComboChange(); });
    connect(ALCombo, &QComboBox::activated, this, [this] { ALComboChange(); });
    // itemChanged is also sent while FillLineList builds the items, so this handler has to test
    // filling_.
    connect(LineColours, &QListWidget::itemChanged, this, [this] { LineColoursClickCheck(); });
    connect(IPBtn, &QPushButton::clicked, this, [this] { IPBtnClick(); });
    connect(DPBtn, &QPushButton::clicked, this, [this] { DPBtnClick(); });
    // Switching between the two buttons sends toggled from both, so FNSRGClick runs twice. It
    // reads the state of FNSDate instead of the signal's argument, so the repeat stores the same
    // value.
    connect(FNSManual, &QRadioButton::toggled, this, [this] { FNSRGClick(); });
    connect(FNSDate, &QRadioButton::toggled, this, [this] { FNSRGClick(); });
    connect(ForceRadio, &QCheckBox::toggled, this, [this] { ForceRadioClick(); });
    connect(S0Drive, &QComboBox::currentIndexChanged, this, [this] { S0DriveChange(); });
    connect(S1Drive, &QComboBox::currentIndexChanged, this, [this] { S1DriveChange(); });
    connect(ASSlot0, &QRadioButton::toggled, this, [this] { ASGroupClick(); });
    connect(ASSlot1, &QRadioButton::toggled, this, [this] { ASGroupClick(); });
    connect(LoadLogo, &QPushButton::clicked, this, [this] { LoadLogoClick(); });
    connect(ClearLogo, &QPushButton::clicked, this, [this] { ClearLogoClick(); });
    // The three buttons share one handler; the number passed is the value stored in headerPos.
    connect(PPLeft, &QRadioButton::clicked, this, [this] { PPLeftClick(0); });
    connect(PPCentre, &QRadioButton::clicked, this, [this] { PPLeftClick(1); });
    connect(PPRight, &QRadioButton::clicked, this, [this] { PPLeftClick(2); });
    connect(AppendDate, &QCheckBox::toggled, this, [this] { AppendDateClick(); });
    connect(CaptionText, &QLineEdit::textChanged, this, [this] { CaptionTextChange(); });
}

// The constructor has painted the preview already; it is painted again from values_ when the
// dialog is shown.
void TConfigForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DrawPaperPreview();
}

// Called from the constructor, not from showEvent. It fills the two hidden pages; the colour and
// printing pages have fill methods of their own.
void TConfigForm::FormShow()
{
    filling_ = true;
    (values_.fileNamingByDate ? FNSDate : FNSManual)->setChecked(true);
    ForceRadio->setChecked(values_.forceRadioBeacons);
    (values_.cardActive == 1 ? ASSlot1 : ASSlot0)->setChecked(true);
    RenewSlotCaptions();
    // cardMapping holds one drive letter per slot, in either case. A missing letter counts as 'D',
    // which gives index 3; 'E' gives 4. The clamp keeps other characters within the 26 entries, so
    // '1' gives 0. The cast is there because tolower must not be given a negative char.
    auto driveIndex = [this](size_t slot) {
        const char letter = slot < values_.cardMapping.size() ? values_.cardMapping[slot] : 'D';
        return std::clamp(std::tolower(static_cast<unsigned char>(letter)) - 'a', 0, 25);
    };
    S0Drive->setCurrentIndex(driveIndex(0));
    S1Drive->setCurrentIndex(driveIndex(1));
    filling_ = false;
}

// Both captions are made from the whole mapping, so this has to run after a change to either
// slot's letter.
void TConfigForm::RenewSlotCaptions()
{
    ASSlot0->setText(ui::ToQString(ActiveSlotCaption(0, values_.cardMapping)));
    ASSlot1->setText(ui::ToQString(ActiveSlotCaption(1, values_.cardMapping)));
}

// The printing page is refilled whichever tab was opened, which also reads the logo file again.
// The colour page is refilled only when it is the one opened.
void TConfigForm::GraphPCChange()
{
    if (GraphPC->currentWidget() == ColourSheet)
        ColourSheetShow();
    ShowPrinting();
}

// filling_ is a plain flag and not a counter. FillLineList sets and clears it itself, so it is
// called after this fill has ended and not inside it.
void TConfigForm::ColourSheetShow()
{
    filling_ = true;
    PCCombo->setCurrentIndex(ColourIndex(values_.paperColour));
    GCCombo->setCurrentIndex(ColourIndex(values_.gridColour));
    ACCombo->setCurrentIndex(ColourIndex(values_.axisColour));
    ALCombo->setCurrentIndex(ColourIndex(values_.axisLabelColour));
    filling_ = false;
    FillLineList();
    DrawPaperPreview();
}

// Rebuilds the list from values_.lines, one row per slot in the same order, so that a row number
// can serve as a slot number elsewhere.
void TConfigForm::FillLineList()
{
    // Without the flag the ticks would be lost: setFlags on a new item sends itemChanged, the
    // handler would read the item as unticked and clear slot.used, and setCheckState below would
    // then show that cleared value.
    filling_ = true;
    // clear() drops the current row, so it is noted first and set again at the end. With nothing
    // selected it is -1, which setCurrentRow takes as no selection.
    const int selected = LineColours->currentRow();
    LineColours->clear();
    for (const auto& slot : values_.lines) {
        auto* item = new QListWidgetItem(ui::ToQString(LineColourName(slot.colour)), LineColours);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(slot.used ? Qt::Checked : Qt::Unchecked);
    }
    LineColours->setCurrentRow(selected);
    filling_ = false;
}

// The index is in range because activated comes only with an entry the user chose. The preview
// shows paper and grid, so this handler and the next repaint it; the two axis colours do not
// appear there.
void TConfigForm::PCComboChange()
{
    values_.paperColour = GraphColourList()[size_t(PCCombo->currentIndex())].value;
    DrawPaperPreview();
}

void TConfigForm::GCComboChange()
{
    values_.gridColour = GraphColourList()[size_t(GCCombo->currentIndex())].value;
    DrawPaperPreview();
}

void TConfigForm::ACComboChange()
{
    values_.axisColour = GraphColourList()[size_t(ACCombo->currentIndex())].value;
}

void TConfigForm::ALComboChange()
{
    values_.axisLabelColour = GraphColourList()[size_t(ALCombo->currentIndex())].value;
}

// Relies on the list having one row per entry of values_.lines, as FillLineList builds it, since
// the row number indexes the lines without a check.
void TConfigForm::LineColoursClickCheck()
{
    if (filling_)
        return;
    // Any tick change is stored; the one changed is the one whose tick differs.
    for (int row = 0; row < LineColours->count(); ++row)
        values_.lines[size_t(row)].used = LineColours->item(row)->checkState() == Qt::Checked;
}

// When SwapLineUp returns false, the list and its selection are left as they are.
void TConfigForm::IPBtnClick()
{
    int selected = LineColours->currentRow();
    if (!SwapLineUp(values_.lines, selected))
        return;
    // FillLineList notes the current row and restores it after the rebuild, so setting the row
    // before the refill is enough.
    LineColours->setCurrentRow(selected);
    FillLineList();
}

// The counterpart of IPBtnClick. selected is used again after the swap, so the highlight goes to
// the row that SwapLineDown leaves in it.
void TConfigForm::DPBtnClick()
{
    int selected = LineColours->currentRow();
    if (!SwapLineDown(values_.lines, selected))
        return;
    LineColours->setCurrentRow(selected);
    FillLineList();
}

// FNSDate alone decides, since the two radio buttons in the box exclude each other.
void TConfigForm::FNSRGClick()
{
    if (!filling_)
        values_.fileNamingByDate = FNSDate->isChecked();
}

void TConfigForm::ForceRadioClick()
{
    if (!filling_)
        values_.forceRadioBeacons = ForceRadio->isChecked();
}

// Acts only while the PCMCIA page is the open one, so an index set from elsewhere does not alter
// the mapping. The letter is passed on in lower case: index 4 gives 'e'. The captions are renewed
// last because they are made from the new mapping.
void TConfigForm::S0DriveChange()
{
    if (filling_ || GraphPC->currentWidget() != PCMCIASheet)
        return;
    values_.cardMapping =
        MappingWithDrive(values_.cardMapping, 0, char('a' + S0Drive->currentIndex()));
    RenewSlotCaptions();
}

void TConfigForm::S1DriveChange()
{
    if (filling_ || GraphPC->currentWidget() != PCMCIASheet)
        return;
    values_.cardMapping =
        MappingWithDrive(values_.cardMapping, 1, char('a' + S1Drive->currentIndex()));
    RenewSlotCaptions();
}

// cardActive is stored as 0 or 1; FormShow shows a value other than 1 as slot 0.
void TConfigForm::ASGroupClick()
{
    if (!filling_)
        values_.cardActive = ASSlot1->isChecked() ? 1 : 0;
}

// With a logo set, the dialog opens in its folder with its name filled in. Cancelling leaves
// headerLogo as it was. The chosen file is not tested here: one that is no picture is still
// stored, and ShowLogo leaves the box white.
void TConfigForm::LoadLogoClick()
{
    ui::FileDialog dialog(ui::FileDialog::Mode::Open);
    dialog.SetTitle(QStringLiteral("Load logo"));
    dialog.SetFilter(
        QStringLiteral("Pictures (*.bmp;*.png;*.jpg)|*.bmp;*.png;*.jpg|All Files (*.*)|*.*"));
    const QFileInfo logo(FileNameText(values_.headerLogo));
    if (!values_.headerLogo.empty()) {
        dialog.SetFolder(logo.absolutePath());
        dialog.SetFileName(logo.fileName());
    }
    if (!dialog.Execute(this))
        return;
    values_.headerLogo = QFile::encodeName(dialog.FileName()).toStdString();
    ShowLogo();
}

// Clears the stored name only; the file on disk is not touched. An empty name is also what
// ShowLogo and LoadLogoClick take as no logo.
void TConfigForm::ClearLogoClick()
{
    values_.headerLogo.clear();
    QPixmap white(LogoImage->size());
    white.fill(Qt::white);
    LogoImage->setPixmap(white);
}

// tag is 0 for left, 1 for centre and 2 for right. Setting the buttons does not lead back here,
// because setChecked sends no clicked signal.
void TConfigForm::PPLeftClick(int tag)
{
    values_.headerPos = tag;
    PPLeft->setChecked(tag == 0);
    PPCentre->setChecked(tag == 1);
    PPRight->setChecked(tag == 2);
}

void TConfigForm::AppendDateClick()
{
    if (!filling_)
        values_.headerDate = AppendDate->isChecked();
}

// textChanged fires with each change while typing and for setText too, so the text is stored as it
// is typed, and the filling_ test ignores the text ShowPrinting puts in.
void TConfigForm::CaptionTextChange()
{
    if (!filling_)
        values_.headerText = ui::FromQString(CaptionText->text());
}

// filling_ covers the toggled and textChanged signals that setChecked and setText send. ShowLogo
// can follow outside it, as a label's pixmap has no handler.
void TConfigForm::ShowPrinting()
{
    filling_ = true;
    PPLeft->setChecked(values_.headerPos == 0);
    PPCentre->setChecked(values_.headerPos == 1);
    PPRight->setChecked(values_.headerPos == 2);
    AppendDate->setChecked(values_.headerDate);
    CaptionText->setText(ui::ToQString(values_.headerText));
    filling_ = false;
    ShowLogo();
}

void TConfigForm::ShowLogo()
{
    // A logo file that is gone, or no picture, is simply not shown.
    const QString file = FileNameText(values_.headerLogo);
    QImage picture;
    if (!file.isEmpty() && QFileInfo::exists(file))
        picture.load(file);
    // This covers three cases at once: no name, no such file, and a file Qt cannot read as a
    // picture. The white pixmap has to be set before returning, or the previous logo would stay on
    // show. headerLogo itself is kept.
    if (picture.isNull()) {
        QPixmap white(LogoImage->size());
        white.fill(Qt::white);
        LogoImage->setPixmap(white);
        return;
    }
    LogoImage->setPixmap(QPixmap::fromImage(picture));
}

void TConfigForm::DrawPaperPreview()
{
    QImage image(PaperPreview->size(), QImage::Format_RGB32);
    // The member function hides the free one of the same name, so the call needs the logshell::
    // qualifier.
    logshell::DrawPaperPreview(image, values_.paperColour, values_.gridColour);
    PaperPreview->setPixmap(QPixmap::fromImage(image));
}

} // namespace qyr::logshell
