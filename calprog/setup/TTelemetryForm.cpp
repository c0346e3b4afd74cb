/*
 * Shows and edits the telemetry options of a calibration in a dialog with a serial and a CAN page.
 * The first show builds a working set of values and keeps a second copy as the baseline. From then
 * on the Show methods fill controls from the working set and the Store methods read them back, so
 * what is leaving view must be stored before the index that selects it moves. loading_ is raised
 * while controls are filled, which lets change handlers tell a fill from an edit, and refused_
 * records an entry that could not be read. OK stores the page in view, stops if that raised a
 * refusal, then walks the differences between the two sets twice: first to count the writes, then
 * to make them in one batch.
 */
#include "calprog/setup/TTelemetryForm.h"

#include "calprog/setup/ParamCodes.h"
#include "calprog/setup/TTeleInfoForm.h"
#include "calprog/setup/TelemetryFiles.h"
#include "calprog/setup/TelemetryListing.h"

#include "calprog/editors/ClipboardText.h"
#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TypedValue.h"
#include "calprog/link/LinkServices.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/ChildSignals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <unordered_map>
#include <utility>

namespace qyr::setup {

namespace {

using qyr::model::Option;
using qyr::model::Stdcom;

// Gives null when there is no definition loaded. Callers take null to mean the calibration lacks
// the option, and then hide the control or keep the value they have.
const Option<Stdcom>* OptionAt(const model::CalibrationRef& calibration, int index)
{
    const auto* definition = calibration.Definition();
    return definition ? definition->GetOption(index) : nullptr;
}

// A labelled row of the right-hand groups: label at left, the control after it.
QWidget* Row(QWidget* parent, const QString& caption, QWidget* control, const char* name = nullptr,
             int labelWidth = 60)
{
    auto* row = new QWidget(parent);
    if (name)
        row->setObjectName(QLatin1String(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty()) {
        auto* label = new QLabel(caption, row);
        // Never narrower than its caption: "Parameter Count" is wider than the others.
        label->setFixedWidth(std::max(labelWidth, label->sizeHint().width()));
        layout->addWidget(label);
    }
    if (control) {
        // Spin, Edit and HexEdit make their controls without a parent. From here the row owns the
        // control and deletes it.
        control->setParent(row);
        layout->addWidget(control, 1);
    }
    return row;
}

// The range starts at 1 because the spins show numbers counted from one; the handlers that select
// a stream, channel or message subtract 1 to get the array index. The maximum given here is a
// starting value that the Show methods and FormShow replace once the real number of entries is
// known.
QSpinBox* Spin(const char* name, int max)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QLatin1String(name));
    spin->setRange(1, max);
    spin->setValue(1);
    return spin;
}

components::TVEdit* Edit(const char* name, components::TEditType type)
{
    auto* edit = new components::TVEdit;
    edit->setObjectName(QLatin1String(name));
    edit->SetEditType(type);
    // The window reads each box itself: a text it cannot take is refused, never its limit.
    edit->SetKeepsTypedText(true);
    return edit;
}

// The digits and maximum given here are lasting for the header byte, but the identifier boxes get
// both anew from ShowId whenever the form or the Ext state changes.
components::TVEdit* HexEdit(const char* name, int digits, double max)
{
    components::TVEdit* edit = Edit(name, components::etHex);
    edit->SetHexPrefix(true);
    edit->SetHexDigits(digits);
    edit->SetImposeLimits(true);
    edit->SetMin(0);
    edit->SetMax(max);
    return edit;
}

// The picture of a word-flag cell: 0 clear, 1 set, 2 an 8-bit parameter.
void DrawFlagPicture(QPainter& painter, const QRect& rect, int picture)
{
    // A 12 pixel box around the middle of the cell. For a cell centred at 9,9 it covers 3 to 14 on
    // both axes, its own centre comes out as 8,8, and the tick runs from 5,8 down to 7,12 and up
    // to 12,5.
    const QRect box(rect.center().x() - 6, rect.center().y() - 6, 12, 12);
    // The pen is changed below, so the painter's state is put back at the end; otherwise the next
    // thing drawn with this painter would inherit the green pen.
    painter.save();
    painter.setPen(Qt::black);
    if (picture == 2) {
        painter.fillRect(box, QColor(0xC0, 0xC0, 0xC0));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("8"));
    } else {
        painter.fillRect(box, Qt::white);
        painter.drawRect(box);
        if (picture == 1) {
            painter.setPen(QPen(Qt::darkGreen, 2));
            painter.drawLine(box.left() + 2, box.center().y(), box.center().x() - 1,
                             box.bottom() - 2);
            painter.drawLine(box.center().x() - 1, box.bottom() - 2, box.right() - 2,
                             box.top() + 2);
        }
    }
    painter.restore();
}

// Sets a field's text only when it differs: a new text is laid out and announced again.
void SetText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// A combo already on the row is left alone: the page shows eight of them per message.
void SelectRow(QComboBox* combo, int row)
{
    if (combo->currentIndex() != row)
        combo->setCurrentIndex(row);
}

// The setup file to save to or load from, in the calibrations folder; empty when cancelled.
std::string ChooseSetupFile(QWidget* parent, editors::EditorHost* host, ui::FileDialog::Mode mode,
                            const char* filter, const char* extension)
{
    ui::FileDialog dialog(mode);
    dialog.SetFilter(QLatin1String(filter));
    dialog.SetDefaultExtension(QLatin1String(extension));
    const std::string folder = host ? host->CalibrationsFolder() : std::string();
    // Paths are held as bytes in the file system's encoding. They are decoded for the dialog here,
    // and the chosen name is encoded again on the way out. Without a host the dialog starts with
    // an empty folder name.
    dialog.SetFolder(QFile::decodeName(folder.c_str()));
    if (!dialog.Execute(parent))
        return {};
    return QFile::encodeName(dialog.FileName()).toStdString();
}

// The structured-file library, or null when it is missing (the user has been told).
std::unique_ptr<model::DLLInterface> SetupLibrary()
{
    // Just DLLErr is turned into null, so the caller has one simple test to make; another kind of
    // exception passes through to it.
    try {
        return std::make_unique<model::DLLInterface>();
    } catch (const model::DLLErr&) {
        return nullptr;
    }
}

// The error comes first, with the icon the caller picks, and then the notices one box at a time.
// Notices are shown whether or not there was an error, so a load that succeeded can still have
// something to say.
void ShowLoadOutcome(const LoadOutcome& outcome, os::MsgIcon failureIcon)
{
    if (!outcome.error.empty())
        os::ShowMessage(outcome.error, model::MessageCaption(), failureIcon);
    for (const std::string& notice : outcome.notices)
        os::ShowMessage(notice, model::MessageCaption(), os::MsgIcon::Warning);
}

} // namespace

// Builds the controls and connects them, but takes no telemetry values: those wait for FormShow.
// The connections are made after the starting values are set, so building the window runs none of
// its own handlers.
TTelemetryForm::TTelemetryForm(QWidget* owner, model::CalibrationRef calibration,
                               const SetupContext& context)
    : QDialog(owner), calibration_(calibration), context_(context)
{
    setWindowTitle(QStringLiteral("Telemetry Setup"));
    resize(413, 427);
    setMinimumSize(390, 427);
    // Override cursors form a stack, so this needs exactly one matching restore. A return added
    // between here and the end of the constructor would leave the wait cursor on the whole
    // application.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    SerialTabSheet = new QWidget;
    SerialTabSheet->setObjectName(QStringLiteral("SerialTabSheet"));
    CANTabSheet = new QWidget;
    CANTabSheet->setObjectName(QStringLiteral("CANTabSheet"));
    PageControl->addTab(SerialTabSheet, QStringLiteral("Serial"));
    PageControl->addTab(CANTabSheet, QStringLiteral("CAN"));
    layout->addWidget(PageControl, 1);

    // ---- Serial page ----
    auto* serial = new QHBoxLayout(SerialTabSheet);
    auto* params = new QGroupBox(QStringLiteral("Parameters"), SerialTabSheet);
    auto* paramsLayout = new QVBoxLayout(params);
    SerParamGrid = new components::TControlGrid(params);
    SerParamGrid->setObjectName(QStringLiteral("SerParamGrid"));
    SerParamGrid->SetFixedCols(0);
    SerParamGrid->SetFixedRows(0);
    SerParamGrid->SetColCount(1);
    SerParamGrid->SetRowCount(1);
    SerParamGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paramsLayout->addWidget(SerParamGrid);
    // This one list serves two purposes. It is the editor laid over the selected grid cell, and
    // its row order is the reference for the eight CAN combos: they are filled by the same
    // FillParamCombo, so one row number means the same parameter in each of them.
    ParamCB = new QComboBox(params);
    ParamCB->setObjectName(QStringLiteral("ParamCB"));
    ParamCB->hide();
    serial->addWidget(params, 1);

    auto* stream = new QGroupBox(QStringLiteral("Telemetry stream"), SerialTabSheet);
    // As wide as its rows need (a caption and the baud list side by side), never narrower.
    stream->setMinimumWidth(215);
    auto* streamLayout = new QVBoxLayout(stream);
    IDSpin = Spin("IDSpin", 255);
    IDRow = Row(stream, QStringLiteral("Index"), IDSpin, "IDRow", 100);
    SerCountSpin = Spin("SerCountSpin", 255);
    SerHeaderEdit = HexEdit("SerHeaderEdit", 2, 255);
    HeaderRow = Row(stream, QStringLiteral("Header byte"), SerHeaderEdit, "HeaderRow", 100);
    // The row starts without a control. NewCombo adds a list later, because its entries come from
    // an option that can differ from one stream to the next.
    ChannelPanel = Row(stream, QStringLiteral("Channel"), nullptr, "ChannelPanel", 100);
    ChannelPanel->setMinimumHeight(25);
    SerEnabledCB = new QCheckBox(QStringLiteral("Enabled"));
    SerEnabledCB->setObjectName(QStringLiteral("SerEnabledCB"));
    EnabledRow = Row(stream, QString(), SerEnabledCB, "EnabledRow");
    BaudPanel = Row(stream, QStringLiteral("Baud rate"), nullptr, "BaudPanel", 100);
    BaudPanel->setMinimumHeight(25);
    ParityGroup = new QGroupBox(QStringLiteral("Parity"), stream);
    ParityGroup->setObjectName(QStringLiteral("ParityGroup"));
    ParityButtons = new QButtonGroup(ParityGroup);
    auto* parityLayout = new QGridLayout(ParityGroup);
    // The position in this array becomes the button's id, and that id is what ParityItem returns
    // and ParityValues takes. Reordering the names would therefore change which modes are stored.
    // The grid is two wide: id 2, Even, goes to row 1, column 0.
    const char* parities[] = {"None", "Odd", "Even", "Ignore"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(QLatin1String(parities[i]), ParityGroup);
        radio->setObjectName(QStringLiteral("Parity") + QLatin1String(parities[i]));
        ParityButtons->addButton(radio, i);
        parityLayout->addWidget(radio, i / 2, i % 2);
    }
    InvertCB = new QCheckBox(QStringLiteral("Inverted checksum"), stream);
    InvertCB->setObjectName(QStringLiteral("InvertCB"));
    streamLayout->addWidget(IDRow);
    streamLayout->addWidget(
        Row(stream, QStringLiteral("Parameter Count"), SerCountSpin, nullptr, 100));
    streamLayout->addWidget(HeaderRow);
    streamLayout->addWidget(ChannelPanel);
    streamLayout->addWidget(EnabledRow);
    streamLayout->addWidget(BaudPanel);
    streamLayout->addWidget(ParityGroup);
    streamLayout->addWidget(InvertCB);
    streamLayout->addStretch();
    serial->addWidget(stream);

    // ---- CAN page ----
    auto* can = new QHBoxLayout(CANTabSheet);
    can->setContentsMargins(4, 4, 4, 4);
    auto* transmit = new QGroupBox(QStringLiteral("Transmit Messages"), CANTabSheet);
    auto* tx = new QVBoxLayout(transmit);
    tx->setSpacing(1);
    tx->setContentsMargins(4, 2, 4, 2);
    CANMsgSpin = Spin("CANMsgSpin", 255);
    tx->addWidget(Row(transmit, QStringLiteral("Message"), CANMsgSpin));
    tx->itemAt(0)->widget()->setFixedHeight(22);
    IDPanel = new QGroupBox(QStringLiteral("CAN Identifier"), transmit);
    IDPanel->setObjectName(QStringLiteral("IDPanel"));
    auto* idLayout = new QGridLayout(IDPanel);
    Bit16 = new QRadioButton(QStringLiteral("16/32 bit"), IDPanel);
    Bit16->setObjectName(QStringLiteral("Bit16"));
    Bit11 = new QRadioButton(QStringLiteral("11/29 bit"), IDPanel);
    Bit11->setObjectName(QStringLiteral("Bit11"));
    CANIDEdit = HexEdit("CANIDEdit", 3, 0x7FF);
    // The Ext box comes and goes with the message shown. It sits in a holder of its own size
    // without a layout, so showing it does not lay the whole window out again, and its place
    // stays reserved like the fixed place it has on the original form.
    auto* extHolder = new QWidget(IDPanel);
    CANExtCB = new QCheckBox(QStringLiteral("Ext?"), extHolder);
    CANExtCB->setObjectName(QStringLiteral("CANExtCB"));
    CANExtCB->adjustSize();
    extHolder->setFixedSize(CANExtCB->size());
    idLayout->addWidget(Bit16, 0, 0);
    idLayout->addWidget(Bit11, 0, 1);
    idLayout->addWidget(new QLabel(QStringLiteral("CAN ID"), IDPanel), 1, 0);
    CANIDEdit->setParent(IDPanel);
    idLayout->addWidget(CANIDEdit, 1, 1);
    idLayout->addWidget(extHolder, 1, 2);
    idLayout->setContentsMargins(4, 0, 4, 2);
    idLayout->setVerticalSpacing(1);
    tx->addWidget(IDPanel);
    CANRateEdit = Edit("CANRateEdit", components::etInteger);
    CANRateEdit->SetMax(65535);
    MsgRatePanel = Row(transmit, QStringLiteral("Rate"), CANRateEdit, "MsgRatePanel");
    MsgRatePanel->setFixedHeight(22);
    tx->addWidget(MsgRatePanel);
    // Listed in tag order. Even tags are word combos and odd tags byte combos, so pair k lives at
    // 2k and 2k + 1, which the show, store and clear methods rely on.
    const char* combos[] = {"W1ParamCB", "B2ParamCB", "W2ParamCB", "B4ParamCB",
                            "W3ParamCB", "B6ParamCB", "W4ParamCB", "B8ParamCB"};
    for (int tag = 0; tag < 8; ++tag) {
        auto* combo = new QComboBox;
        combo->setObjectName(QLatin1String(combos[tag]));
        ParamCBs[std::size_t(tag)] = combo;
        // The caption follows the tag: tag 4 is even and gives Word 3 (4 / 2 + 1), tag 5 is odd
        // and gives Byte 6 (5 + 1).
        const QString caption = (tag % 2 ? QStringLiteral("Byte %1") : QStringLiteral("Word %1"))
                                    .arg(tag % 2 ? tag + 1 : tag / 2 + 1);
        QWidget* row = Row(transmit, caption, combo);
        row->setObjectName(QStringLiteral("ParamRow%1").arg(tag));
        if (tag % 2) {
            auto* clear = new QPushButton(QStringLiteral("x"), row);
            clear->setObjectName(QStringLiteral("ClearByte%1").arg(tag + 1));
            clear->setToolTip(QStringLiteral(
                "Removes this byte allowing the previous word parameter to occupy both bytes"));
            clear->setFixedWidth(20);
            // Starts hidden; EvaluateClear shows it when the word and the byte of this pair
            // compete for the same place.
            clear->hide();
            row->layout()->addWidget(clear);
            ClearBytes[std::size_t(tag / 2)] = clear;
        }
        row->setFixedHeight(21);
        ParamRows[std::size_t(tag)] = row;
        tx->addWidget(row);
    }
    tx->addStretch();
    can->addWidget(transmit, 1);

    auto* general = new QGroupBox(QStringLiteral("General Telemetry"), CANTabSheet);
    general->setFixedWidth(175);
    auto* gen = new QVBoxLayout(general);
    gen->setSpacing(2);
    CANIDSpin = Spin("CANIDSpin", 255);
    CANIDRow = Row(general, QStringLiteral("Index"), CANIDSpin, "CANIDRow");
    gen->addWidget(CANIDRow);
    CANSpeedPanel = Row(general, QStringLiteral("Speed"), nullptr, "CANSpeedPanel");
    CANSpeedPanel->setMinimumHeight(25);
    gen->addWidget(CANSpeedPanel);
    GenCanRate = Edit("GenCanRate", components::etInteger);
    GenCanRate->SetMax(65535);
    GenRateRow = Row(general, QStringLiteral("Tx Rate (ms)"), GenCanRate, "GenRateRow", 75);
    gen->addWidget(GenRateRow);
    CANEnabledCB = new QCheckBox(QStringLiteral("Enabled"), general);
    CANEnabledCB->setObjectName(QStringLiteral("CANEnabledCB"));
    gen->addWidget(CANEnabledCB);
    RxLabel = new QLabel(QStringLiteral("Receive Messages"), general);
    gen->addWidget(RxLabel);
    CANRxMsgSpin = Spin("CANRxMsgSpin", 4);
    RxMsgLabel = new QLabel(QStringLiteral("Message"), general);
    RxIDLabel = new QLabel(QStringLiteral("CAN ID"), general);
    RxMaskLabel = new QLabel(QStringLiteral("CAN ID Mask"), general);
    CANRxIDEdit = HexEdit("CANRxIDEdit", 4, 0x7FF);
    CANRxExtCB = new QCheckBox(QStringLiteral("Ext?"), general);
    CANRxExtCB->setObjectName(QStringLiteral("CANRxExtCB"));
    CANRxMaskEdit = HexEdit("CANRxMaskEdit", 4, 0x7FF);
    CANRxMaskCB = new QCheckBox(QStringLiteral("Ext?"), general);
    CANRxMaskCB->setObjectName(QStringLiteral("CANRxMaskCB"));
    auto* rx = new QGridLayout;
    rx->addWidget(RxMsgLabel, 0, 0);
    rx->addWidget(CANRxMsgSpin, 0, 1);
    rx->addWidget(RxIDLabel, 1, 0, 1, 2);
    rx->addWidget(CANRxIDEdit, 2, 0);
    rx->addWidget(CANRxExtCB, 2, 1);
    rx->addWidget(RxMaskLabel, 3, 0, 1, 2);
    rx->addWidget(CANRxMaskEdit, 4, 0);
    rx->addWidget(CANRxMaskCB, 4, 1);
    gen->addLayout(rx);
    gen->addStretch();
    can->addWidget(general);

    // ---- bottom panel ----
    auto* bottom = new QHBoxLayout;
    SaveButton = new QPushButton(QStringLiteral("Save"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    LoadButton = new QPushButton(QStringLiteral("Load"), this);
    LoadButton->setObjectName(QStringLiteral("LoadButton"));
    ViewButton = new QPushButton(QStringLiteral("Show Info"), this);
    ViewButton->setObjectName(QStringLiteral("ViewButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button it is pressed by Return in an edit box. Return also ends the editing
    // of that box, which is why the exit handlers do nothing while their box still has the focus.
    OKButton->setDefault(true);
    for (QPushButton* b : {SaveButton, LoadButton, ViewButton})
        bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(CancelButton);
    bottom->addWidget(OKButton);
    layout->addLayout(bottom);

    // The hidden name list and the CAN page's combos take the live parameters, sorted.
    FillParamCombo(ParamCB);
    // Must follow the filling of ParamCB, since it records the row on which each parameter landed.
    IndexParamRows();
    Bit16->setChecked(LoadIdJustification());
    // Unchecking Bit16 does not check its neighbour, so Bit11 is set to the opposite by hand.
    // Form16 looks at Bit16 alone.
    Bit11->setChecked(!Bit16->isChecked());

    // ---- wiring by published name ----
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(LoadButton, &QPushButton::clicked, this, [this] { LoadButtonClick(); });
    connect(ViewButton, &QPushButton::clicked, this, [this] { ViewButtonClick(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
    // valueChanged also fires when code sets the spin, so these handlers test loading_ before
    // acting. clicked, activated, textEdited and idClicked come from the user alone, which lets
    // many of the connections here go straight to MarkChanged.
    connect(IDSpin, &QSpinBox::valueChanged, this, [this] { IDSpinChange(); });
    connect(SerCountSpin, &QSpinBox::valueChanged, this, [this] { SerCountSpinChange(); });
    connect(SerParamGrid, &components::TControlGrid::OnSelectCell, this,
            [this](int col, int row, bool*) { SerParamGridSelectCell(col, row); });
    connect(SerParamGrid, &components::TControlGrid::OnNewSelection, this,
            [this] { SerParamGridNewSelection(); });
    connect(SerParamGrid, &components::TControlGrid::OnDrawCell, this,
            &TTelemetryForm::SerParamGridDrawCell);
    SerParamGrid->viewport()->installEventFilter(this);
    connect(ParamCB, &QComboBox::activated, this, [this] { ParamCBChange(); });
    connect(SerHeaderEdit, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(SerEnabledCB, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    connect(ParityButtons, &QButtonGroup::idClicked, this, [this] { MarkChanged(); });
    connect(InvertCB, &QCheckBox::clicked, this, [this] { MarkChanged(); });

    connect(CANIDSpin, &QSpinBox::valueChanged, this, [this] { CANIDSpinChange(); });
    connect(CANMsgSpin, &QSpinBox::valueChanged, this, [this] { CANMsgSpinChange(); });
    connect(CANRxMsgSpin, &QSpinBox::valueChanged, this, [this] { CANRxMsgSpinChange(); });
    connect(Bit16, &QRadioButton::clicked, this, [this] { Bit16Click(true); });
    connect(Bit11, &QRadioButton::clicked, this, [this] { Bit16Click(false); });
    connect(CANExtCB, &QCheckBox::clicked, this, [this] { CANExtCBClick(); });
    connect(CANIDEdit, &QLineEdit::textEdited, this, [this] {
        // typed_ says that a box holds text from the user that has not been read yet: 0 is the
        // transmit identifier, 1 the receive identifier and 2 the receive mask. While a flag is
        // clear, the store methods use the remembered number and do not parse the text.
        typed_[0] = true;
        MarkChanged();
    });
    connect(CANIDEdit, &QLineEdit::editingFinished, this, [this] { CANIDEditExit(); });
    connect(CANRateEdit, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(CANRateEdit, &QLineEdit::editingFinished, this, [this] { CANRateEditExit(); });
    connect(GenCanRate, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(GenCanRate, &QLineEdit::editingFinished, this, [this] { GenCanRateExit(); });
    connect(CANEnabledCB, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    // currentIndexChanged fires for changes made by code too. FormShow raises loading_ while it
    // fills these lists, and ShowCANMessage blocks their signals while it selects rows.
    for (int tag = 0; tag < 8; ++tag)
        connect(ParamCBs[std::size_t(tag)], &QComboBox::currentIndexChanged, this,
                [this, tag] { W1ParamCBChange(tag); });
    for (int tag = 0; tag < 4; ++tag)
        connect(ClearBytes[std::size_t(tag)], &QPushButton::clicked, this,
                [this, tag] { ClearByte2Click(tag); });
    connect(CANRxExtCB, &QCheckBox::clicked, this, [this] { CANRxExtCBClick(); });
    connect(CANRxMaskCB, &QCheckBox::clicked, this, [this] { CANRxMaskCBClick(); });
    connect(CANRxIDEdit, &QLineEdit::textEdited, this, [this] {
        typed_[1] = true;
        MarkChanged();
    });
    connect(CANRxMaskEdit, &QLineEdit::textEdited, this, [this] {
        typed_[2] = true;
        MarkChanged();
    });
    // finished is sent for accept and reject alike, so the working data is dropped however the
    // dialog ends.
    connect(this, &QDialog::finished, this, [this] { FormClose(); });

    // One status line, such as telemetry|serial=1|can=0|changed=1|written=3. changed_ is just
    // reported here; what gets written is decided by comparing the two sets. After FormClose the
    // sets are empty, so serial and can read 0 while the written count stays.
    ui::AddDumpLines(this, [this] {
        return QStringList{QStringLiteral("telemetry|serial=%1|can=%2|changed=%3|written=%4")
                               .arg(set_.serial[0] ? 1 : 0)
                               .arg(set_.can[0] ? 1 : 0)
                               .arg(changed_ ? 1 : 0)
                               .arg(written_)};
    });
    QApplication::restoreOverrideCursor();
}

TTelemetryForm::~TTelemetryForm()
{
    // The child widgets are deleted by the base class destructor, after the members of this class
    // are gone. A signal sent by a child in that time would run a handler on dead members, so the
    // connections are cut first.
    ui::DisconnectChildrenFrom(*this);
}

void TTelemetryForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can receive several show events. Running FormShow again would rebuild the set from
    // the calibration and throw away the edits made so far.
    if (!shown_)
        FormShow();
}

void TTelemetryForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SerialTabSheetResize();
}

// Mouse and resize events of the grid arrive at its viewport and not at the form, hence the
// filter. The events are acted on but not consumed here: they go on to the base class, so the grid
// still handles them itself.
bool TTelemetryForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SerParamGrid->viewport() && event->type() == QEvent::MouseButtonDblClick)
        SerParamGridDblClick();
    if (watched == SerParamGrid->viewport() && event->type() == QEvent::Resize)
        SerialTabSheetResize();
    return QDialog::eventFilter(watched, event);
}

// Null when the set has no stream at this index, which is also the case once FormClose has emptied
// the set. The pointer leads into set_, so it must not be kept across an assignment to it.
SerialTelemetry* TTelemetryForm::Stream()
{
    auto& s = set_.serial[std::size_t(serial_)];
    return s ? &*s : nullptr;
}

CANTelemetry* TTelemetryForm::Channel()
{
    auto& c = set_.can[std::size_t(can_)];
    return c ? &*c : nullptr;
}

// The index is checked against the fixed number of slots, and then the slot itself may still be
// empty. Both cases give null, so callers have one test for nothing to show or store.
CANTeleMsg* TTelemetryForm::Message()
{
    CANTelemetry* channel = Channel();
    if (!channel || message_ < 0 || message_ >= CANTelemetry::Messages)
        return nullptr;
    auto& m = channel->messages[std::size_t(message_)];
    return m ? &*m : nullptr;
}

// The receive messages are taken from slot 0 whatever can_ says. Changing the channel therefore
// leaves the same receive messages on the page.
CANRxTelemetry* TTelemetryForm::Receive()
{
    auto& r = set_.rx[0];
    return receive_ && r ? &*r : nullptr;
}

void TTelemetryForm::MarkChanged()
{
    if (!loading_)
        changed_ = true;
}

// The item data carries the parameter's index in the definition, because the row is no guide to
// it. ParamCBChange and IndexParamRows get back to the parameter through that index.
void TTelemetryForm::FillParamCombo(QComboBox* combo) const
{
    combo->clear();
    if (const auto* definition = calibration_.Definition())
        for (const ParamBoxEntry& entry : ParamBoxEntries(*definition))
            combo->addItem(ui::ToQString(entry.name), entry.index);
}

void TTelemetryForm::IndexParamRows()
{
    // Every parameter combo holds the rows of ParamCB; a page shows eight of them per message,
    // so a code's row is looked up once here, not searched at every show.
    rowCodes_.clear();
    codeRows_.clear();
    const auto* definition = calibration_.Definition();
    if (!definition)
        return;
    std::unordered_map<int, int> rowOfIndex;
    for (int row = 0; row < ParamCB->count(); ++row) {
        const int index = ParamCB->itemData(row).toInt();
        const auto* param = definition->GetParam(index);
        // A row whose parameter cannot be found still gets an entry, code 0. Skipping it would
        // shift the codes of the rows after it.
        rowCodes_.push_back(param ? CommCode(*param) : 0);
        rowOfIndex.emplace(index, row);
    }
    // A code names the first parameter that has it, as ParameterIndexByCode finds it.
    for (int i = definition->ParamCount() - 1; i >= 0; --i)
        if (const auto* param = definition->GetParam(i))
            if (const auto row = rowOfIndex.find(i); row != rowOfIndex.end())
                codeRows_[CommCode(*param)] = row->second;
}

void TTelemetryForm::SelectParam(QComboBox* combo, int code) const
{
    // Code 0 means no parameter, and like a code without a row it leaves nothing selected. The
    // comparison with the combo's count covers a list that has not been filled.
    const auto row = code ? codeRows_.find(code) : codeRows_.end();
    SelectRow(combo, row != codeRows_.end() && row->second < combo->count() ? row->second : -1);
}

// The reverse of SelectParam: the row gives the code, and no selection gives 0. It holds for
// combos filled by FillParamCombo, since rowCodes_ is indexed by their common row order.
int TTelemetryForm::ComboParameterCode(const QComboBox* combo) const
{
    const int row = combo ? combo->currentIndex() : -1;
    return row >= 0 && row < int(rowCodes_.size()) ? rowCodes_[std::size_t(row)] : 0;
}

// ---- show and close ----

void TTelemetryForm::FormShow()
{
    shown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    set_ = TelemetrySet::Build(calibration_);
    // The baseline for the differences written by OK. The Store methods change set_ and leave this
    // copy alone, so an edit that is later undone by hand compares as equal again.
    original_ = set_;
    // Finds the highest filled slot, counted from one, and not how many are filled. With slots 0
    // and 2 filled the result is 3, so the spin can stop on the gap at 2; the spin handlers turn
    // that number down.
    auto highest = [](const auto& objects) {
        int n = 0;
        for (int i = 0; i < 4; ++i)
            if (objects[std::size_t(i)])
                n = i + 1;
        return n;
    };
    // Slot 0 decides whether the page is offered, and it is the stream shown first.
    if (set_.serial[0]) {
        const int max = highest(set_.serial);
        IDSpin->setMaximum(std::max(1, max));
        IDRow->setVisible(max > 1);
        serial_ = 0;
        ShowSerialStream();
        SetColumnWidths();
    } else {
        // removeTab takes the tab away without deleting the page, so pointers to the controls on
        // it remain valid.
        PageControl->removeTab(PageControl->indexOf(SerialTabSheet));
        SerialTabSheet->hide();
    }
    if (set_.can[0]) {
        for (QComboBox* combo : ParamCBs) {
            // The first item added to an empty combo becomes the current one and sends
            // currentIndexChanged. Raising the flag keeps that from counting as an edit.
            loading_ = true;
            FillParamCombo(combo);
            loading_ = false;
        }
        const int max = highest(set_.can);
        CANIDSpin->setMaximum(std::max(1, max));
        CANIDRow->setVisible(max > 1);
        // Must be settled before ShowCANChannel below, because Receive answers null until this
        // flag is set.
        receive_ = set_.rx[0].has_value();
        rxMessage_ = 0;
        if (!receive_)
            HideReceiveControls();
        can_ = 0;
        ShowCANChannel();
    } else {
        PageControl->removeTab(PageControl->indexOf(CANTabSheet));
        CANTabSheet->hide();
    }
    const bool quiet = loading_;
    loading_ = true; // choosing the page is no edit and stores nothing
    PageControl->setCurrentWidget(set_.serial[0] ? SerialTabSheet : CANTabSheet);
    loading_ = quiet;
    // The tab widget reports a change after it has switched, so the page being left has to be
    // remembered here for PageControlChange and OK.
    lastPage_ = PageControl->currentWidget();
    QApplication::restoreOverrideCursor();
}

void TTelemetryForm::HideReceiveControls()
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{CANRxMsgSpin, RxLabel, RxMsgLabel, RxIDLabel, RxMaskLabel,
                                         CANRxIDEdit, CANRxMaskEdit, CANRxExtCB, CANRxMaskCB})
        w->hide();
}

void TTelemetryForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    // With the sets emptied, Stream, Channel, Message and Receive answer null, and a handler that
    // runs late finds nothing to store.
    set_ = {};
    original_ = {};
    // These three are created while streams and channels are shown. Setting the pointers to null
    // matters because NewCombo begins by deleting whatever its slot points to.
    for (QComboBox** combo : {&baudCombo_, &channelCombo_, &speedCombo_}) {
        delete *combo;
        *combo = nullptr;
    }
}

// Stores the page that was left and fills the entered one again from the set. The fill raises
// loading_ itself, so entering a page does not count as an edit. The receive messages belong to
// the CAN page and are stored along with its channel.
void TTelemetryForm::PageControlChange()
{
    QWidget* entered = PageControl->currentWidget();
    if (loading_ || !lastPage_ || entered == lastPage_)
        return;
    if (entered == SerialTabSheet) {
        StoreCANChannel();
        StoreReceiveMessage();
        ShowSerialStream();
    } else {
        StoreSerialStream();
        ShowCANChannel();
    }
    lastPage_ = entered;
}

// ---- OK ----

void TTelemetryForm::OKButtonClick()
{
    if (set_.Empty()) {
        accept();
        return;
    }
    // Drops a refusal left over from an earlier moment, such as leaving a box or changing the
    // page. The user has already seen the old value come back then, so just the stores that follow
    // may stop OK.
    TakeRefusal();
    if (lastPage_ == CANTabSheet) {
        StoreCANChannel();
        StoreReceiveMessage();
    } else if (lastPage_ == SerialTabSheet) {
        StoreSerialStream();
    }
    // A refused entry was said and shown again as it is: the user decides before anything is
    // written.
    if (TakeRefusal())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Count first, so that online the link window hears how many writes the batch holds.
    int writes = 0;
    TelemetryWriter counting;
    // A dry run: it counts the calls and answers true, so the walk goes on as it would if the
    // writes succeeded.
    counting.write = [&writes](int, int) {
        ++writes;
        return true;
    };
    counting.changed = [](int) {};
    {
        // The counting pass must not read identifiers merged by a write: it writes nothing.
        WriteTelemetryChanges(calibration_, set_, original_, counting);
    }
    written_ = 0;
    // Without differences no batch is opened at all, and the dialog still closes as accepted.
    if (writes > 0) {
        editors::EditBatch batch(context_.host, writes, editors::BatchWindow::Table);
        TelemetryWriter writer;
        writer.write = [&batch](int option, int raw) {
            return batch.WriteOptionValue(option, raw);
        };
        // Takes the link host by value and not through the form. Without a host there is no queue
        // to wait for and the call does nothing.
        writer.wait = [main = context_.linkHost] {
            if (main)
                main->WaitForCommandQueue();
        };
        // Takes the same two sets as the counting pass. Changing either of them between the passes
        // would make the batch's announced number wrong.
        written_ = WriteTelemetryChanges(calibration_, set_, original_, writer);
        batch.Close([] {});
    }
    QApplication::restoreOverrideCursor();
    // Accepting sends finished, which runs FormClose and empties both sets, so nothing after this
    // may read them.
    accept();
}

// ---- Serial page ----

void TTelemetryForm::IDSpinChange()
{
    if (loading_ || !shown_)
        return;
    const int stream = IDSpin->value() - 1;
    if (stream < 0 || stream >= 4 || !set_.serial[std::size_t(stream)])
        return; // the spin's range says only the highest number present
    // The store has to come before serial_ changes, because Stream picks its target by that index.
    // The other way round, the boxes of stream 1 would be saved into stream 2.
    StoreSerialStream();
    serial_ = stream;
    ShowSerialStream();
    MarkChanged();
}

void TTelemetryForm::ShowSerialStream()
{
    SerialTelemetry* s = Stream();
    if (!s)
        return;
    // Puts back the value the flag had before, not simply false. When one Show method calls
    // another, the inner one ends with the flag still raised for the outer one.
    const QScopedValueRollback<bool> loading(loading_, true);
    // The maximum goes first because a spin box clamps its value to its range. A limit left by a
    // stream with fewer slots would cut the new count.
    SerCountSpin->setMaximum(std::max(1, s->slotCount));
    SerCountSpin->setValue(std::clamp(s->count.value, 1, std::max(1, s->slotCount)));
    // Remembers what the spin shows so that a capped count is not stored by accident. With a count
    // of 12 and 10 slots the spin shows 10; if it still shows 10 at the store, the 12 stays. In
    // the same way a count of 0 shows as 1 and stays 0.
    shownCount_ = SerCountSpin->value();
    SerParamGrid->SetRowCount(SerCountSpin->value());
    // The optional rows start hidden, and those whose option is present are shown again below.
    // StoreSerialStream later uses the hidden state of the header row to decide whether there is a
    // box to read.
    for (QWidget* row : {HeaderRow, ChannelPanel, EnabledRow, BaudPanel})
        row->hide();
    ParityGroup->hide();
    InvertCB->hide();
    SerParamGrid->SetColCount(s->hasWordFlags ? 2 : 1);
    if (s->hasWordFlags)
        SerParamGrid->SetColWidth(1, 18);
    if (s->header.Present()) {
        // Raising the case also turns the prefix into 0X, so that is put back afterwards: 31
        // becomes 0x1f, then 0X1F, then 0x1F.
        SerHeaderEdit->setText(QStringLiteral("0x%1")
                                   .arg(s->header.value, 0, 16)
                                   .toUpper()
                                   .replace(QStringLiteral("0X"), QStringLiteral("0x")));
        HeaderRow->show();
    }
    // Fills one of the two list rows from its option. An option without a list of texts gets no
    // combo, and the one from the previous stream is deleted so that nothing stale can be stored.
    auto listCombo = [this](QWidget* row, QComboBox*& slot, const TeleOption& option) {
        const Option<Stdcom>* item = OptionAt(calibration_, option.index);
        const model::OptionList* list = item ? item->GetOptionList() : nullptr;
        if (!list) {
            delete slot;
            slot = nullptr;
            return;
        }
        QComboBox* combo = NewCombo(row, slot, 113);
        connect(combo, &QComboBox::activated, this, [this] { MarkChanged(); });
        for (int i = 0; i < list->Count(); ++i)
            combo->addItem(ui::ToQString(list->TextAt(i)));
        // Sorted as text, which would place 19200 before 9600. The position in the option's list
        // is therefore not the row in the combo, and the entry is found again by its text.
        combo->model()->sort(0);
        // The serial set holds the option's display value, so it is converted to raw before the
        // lookup. The CAN page keeps raw values for its speed and needs no such step.
        const int position = list->IndexOfValue(item->ValueToRaw(float(option.value)));
        combo->setCurrentIndex(
            position >= 0 ? combo->findText(ui::ToQString(list->TextAt(position))) : -1);
        row->show();
    };
    // The Enabled box stands in for a stream without a channel option. When both options are
    // present the channel list takes over, and StoreSerialStream follows the same rule.
    if (!s->channel.Present()) {
        delete channelCombo_;
        channelCombo_ = nullptr;
        if (s->uartEnable.Present()) {
            SerEnabledCB->setChecked(s->uartEnable.value != 0);
            EnabledRow->show();
        }
    } else {
        listCombo(ChannelPanel, channelCombo_, s->channel);
    }
    listCombo(BaudPanel, baudCombo_, s->baud);
    // The parity choice is spread over three options, and the group appears when the stream has
    // all of them. ParityItem turns the three values into a button id.
    if (s->mode9bit.Present() && s->modeOdd.Present() && s->modeParity.Present()) {
        ParityButtons->button(ParityItem(s->mode9bit.value, s->modeOdd.value, s->modeParity.value))
            ->setChecked(true);
        ParityGroup->show();
    }
    if (s->checksumInv.Present()) {
        InvertCB->setChecked(s->checksumInv.value != 0);
        InvertCB->show();
    }
    SerParamGrid->viewport()->update();
    SetColumnWidths();
}

// Replaces the row's combo with a new, empty one; the old widget takes its connections with it, so
// the caller has to connect again. The deletion is immediate, so this must not be reached from a
// signal of the same combo. The minimum width is held to 106 even if 113 is asked for.
QComboBox* TTelemetryForm::NewCombo(QWidget* row, QComboBox*& slot, int width)
{
    delete slot;
    slot = new QComboBox(row);
    slot->setObjectName(row->objectName() + QStringLiteral("Combo"));
    slot->setEditable(false);
    slot->setMinimumWidth(std::min(width, 106));
    row->layout()->addWidget(slot);
    return slot;
}

void TTelemetryForm::StoreSerialStream()
{
    SerialTelemetry* s = Stream();
    if (!s)
        return;
    // A count beyond the slots shows capped; it is written only when the user changed it.
    if (SerCountSpin->value() != shownCount_)
        s->count.value = SerCountSpin->value();
    // isHidden asks whether the row itself was hidden. isVisible would not do, because this also
    // runs just after the tab has switched, when the whole page is out of view although its row is
    // in use.
    if (s->header.Present() && !HeaderRow->isHidden()) {
        // A header beyond a byte, or no number, keeps the header it had: never 0xFF for 0x1FF.
        if (const std::optional<double> typed = editors::CommitTypedValue(*SerHeaderEdit)) {
            s->header.value = int(*typed);
        } else {
            // Raises the flag and carries on, so the other fields are still stored. OK looks at
            // the flag once the store has finished.
            refused_ = true;
            SerHeaderEdit->setText(QStringLiteral("0x%1")
                                       .arg(s->header.value, 0, 16)
                                       .toUpper()
                                       .replace(QStringLiteral("0X"), QStringLiteral("0x")));
            TakeBack(SerHeaderEdit);
        }
    }
    // Goes through the text because sorting has separated rows from list positions. The text gives
    // the raw value, and that gives the display value, cut to a whole number, which is the form
    // the serial set keeps.
    auto fromCombo = [this](QComboBox* combo, TeleOption& option) {
        const Option<Stdcom>* item = OptionAt(calibration_, option.index);
        if (!combo || !item || combo->currentIndex() < 0)
            return; // nothing chosen: the value read stays
        const int raw = item->TextToRaw(ui::FromQString(combo->currentText()));
        option.value = int(std::trunc(item->RawToDisplayValue(raw)));
    };
    if (s->channel.Present())
        fromCombo(channelCombo_, s->channel);
    // A non-zero value shows as checked, and a checked box is stored as 255.
    if (s->uartEnable.Present() && !s->channel.Present())
        s->uartEnable.value = SerEnabledCB->isChecked() ? 255 : 0;
    if (s->baud.Present())
        fromCombo(baudCombo_, s->baud);
    if (s->modeParity.Present() && s->mode9bit.Present() && s->modeOdd.Present()) {
        // checkedId is -1 when no button is checked; the lower bound turns that into 0, the id of
        // None.
        const ParityModes modes = ParityValues(std::max(0, ParityButtons->checkedId()));
        s->mode9bit.value = modes.mode9bit;
        s->modeOdd.value = modes.modeOdd;
        s->modeParity.value = modes.modeParity;
    }
    if (s->checksumInv.Present())
        s->checksumInv.value = InvertCB->isChecked() ? 255 : 0;
}

// Just the number of visible rows changes at once; the count reaches the set when the stream is
// stored. The data of rows beyond the new count is not cleared, so raising the count again brings
// their parameters back.
void TTelemetryForm::SerCountSpinChange()
{
    if (loading_)
        return;
    SerParamGrid->SetRowCount(SerCountSpin->value());
    SetColumnWidths();
    MarkChanged();
}

// Column 0 gets the parameter list as its editor. The flag column has none, and there the list is
// hidden to leave the cell free.
void TTelemetryForm::SerParamGridSelectCell(int col, int row)
{
    if (col == 0 && row >= 0) {
        SerParamGrid->SetActiveControl(ParamCB);
        ParamCB->setFocus();
    } else {
        ParamCB->hide();
    }
}

// One list serves the whole column, so when the selection moves, the code of the new row has to be
// loaded into it. A row past the last slot shows no choice.
void TTelemetryForm::SerParamGridNewSelection()
{
    SerialTelemetry* s = Stream();
    const int row = SerParamGrid->Row();
    if (SerParamGrid->Col() != 0 || !s) {
        SerParamGrid->SetActiveControl(nullptr);
        return;
    }
    const QScopedValueRollback<bool> loading(loading_, true);
    SerParamGrid->SetActiveControl(ParamCB);
    if (row >= 0 && row < s->slotCount)
        SelectParam(ParamCB, s->data[std::size_t(row)].value);
    else
        ParamCB->setCurrentIndex(-1);
}

void TTelemetryForm::ParamCBChange()
{
    SerialTelemetry* s = Stream();
    const int row = SerParamGrid->Row();
    const auto* definition = calibration_.Definition();
    if (!s || !definition || row < 0 || row >= s->slotCount || ParamCB->currentIndex() < 0)
        return;
    // The item data is the index in the definition, put there by FillParamCombo. The row number
    // would name the wrong parameter.
    const auto* param = definition->GetParam(ParamCB->currentData().toInt());
    if (!param)
        return;
    const int code = CommCode(*param);
    // The word flag follows the choice: a word parameter sets it to 1, and a byte parameter sets
    // it to 0. A double click can change it afterwards.
    if (s->hasWordFlags)
        s->words[std::size_t(row)].value = IsWordCode(code) ? 1 : 0;
    s->data[std::size_t(row)].value = code;
    SerParamGrid->viewport()->update();
    MarkChanged();
}

void TTelemetryForm::SerParamGridDblClick()
{
    SerialTelemetry* s = Stream();
    const int row = SerParamGrid->Row();
    if (!s || !s->hasWordFlags || row < 0 || row >= s->slotCount)
        return;
    TeleOption& flag = s->words[std::size_t(row)];
    if (!flag.Present())
        return;
    // A non-zero value counts as set, so 1 and 255 both become 0, and 0 becomes 1.
    flag.value = flag.value ? 0 : 1;
    SerParamGrid->viewport()->update();
    MarkChanged();
}

void TTelemetryForm::SerParamGridDrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    SerialTelemetry* s = Stream();
    // The grid can have a row for which the stream has no slot; it is left blank.
    if (!s || row >= s->slotCount)
        return;
    const int code = s->data[std::size_t(row)].value;
    if (col == 0) {
        const QString text =
            ui::ToQString(ParameterNameByCode(calibration_.Definition(), uint16_t(code)));
        painter->save();
        // The 4 pixels taken off the width are a margin of 2 on either side. The same figure is
        // used for cutting the name and 2 of it for placing it, so these numbers belong together.
        painter->setFont(ListFont(painter->font(), rect.width() - 4));
        // A name longer than the column at the smallest size is cut with an ellipsis, so that
        // it is not taken for another ("Manifold Pressur").
        const QString shown =
            QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, rect.width() - 4);
        painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter->restore();
        return;
    }
    const TeleOption& flag = s->words[std::size_t(row)];
    if (!flag.Present())
        return;
    // The kind of parameter goes before the flag. A byte parameter gives the 8 whatever its flag
    // says; a word parameter gives the tick for a non-zero flag and the empty box for 0.
    DrawFlagPicture(*painter, rect, IsWordCode(code) ? (flag.value ? 1 : 0) : 2);
}

QFont TTelemetryForm::ListFont(const QFont& base, int width)
{
    // One size for the whole list, so the names read as one column: the largest at which the
    // longest name shown fits, but never below a readable 7 pixels.
    SerialTelemetry* s = Stream();
    QStringList names;
    if (s)
        for (int row = 0; row < std::min(SerParamGrid->RowCount(), s->slotCount); ++row)
            names << ui::ToQString(ParameterNameByCode(calibration_.Definition(),
                                                       uint16_t(s->data[std::size_t(row)].value)));
    // This runs for each name cell drawn, and measuring every name each time would be slow. The
    // key joins the things the result is made from (width, base font and names), so a change to
    // one of them leads to a new measurement.
    const QString key = QString::number(width) + '|' + base.key() + '|' + names.join('|');
    if (key == listFontKey_)
        return listFont_;
    QFont font = base;
    // At most the window's own size, so the names read like the captions beside them.
    int height = std::min(SerParamGrid->DefaultRowHeight() * 7 / 8,
                          QFontInfo(SerParamGrid->font()).pixelSize());
    auto widest = [&] {
        const QFontMetrics metrics(font);
        int w = 0;
        for (const QString& name : names)
            w = std::max(w, metrics.horizontalAdvance(name));
        return w;
    };
    // Starts at the smaller of seven eighths of the row height and the grid's own font size. With
    // 24 pixel rows and a 13 pixel font that is min(21, 13) = 13, and the loop then steps down by
    // one pixel until the widest name fits or 7 is reached.
    font.setPixelSize(height);
    while (widest() > width && height > 7)
        font.setPixelSize(--height);
    listFontKey_ = key;
    listFont_ = font;
    return font;
}

void TTelemetryForm::SerialTabSheetResize()
{
    if (PageControl->currentWidget() == SerialTabSheet)
        SetColumnWidths();
}

// Gives column 0 what the others leave. With a viewport of 200, lines of 1 and two columns that is
// 200 - 2 - 1 - 20 = 177, where the 20 covers the 18 pixel flag column; with one column it is 197.
// The lower bound of 20 keeps the column usable while the viewport is still tiny.
void TTelemetryForm::SetColumnWidths()
{
    const int width = SerParamGrid->viewport()->width() - 2 * SerParamGrid->GridLineWidth() - 1 -
                      (SerParamGrid->ColCount() > 1 ? 20 : 0);
    SerParamGrid->SetColWidth(0, std::max(20, width));
    // Comes after the width is set, so an open list is handed to the grid again once its cell has
    // the new size.
    if (ParamCB->isVisible())
        SerParamGrid->SetActiveControl(ParamCB);
}

// ---- CAN page ----

bool TTelemetryForm::Form16() const
{
    // The choice affects how identifiers are shown and typed, not how they are kept. IdText
    // applies the form on the way to a box and IdFromTyped takes it off on the way back.
    return Bit16->isChecked();
}

bool TTelemetryForm::LoadIdJustification()
{
    bool form16 = false;
    model::RegFunc registry(model::BaseKey);
    // The fourth argument selects the direction: false reads into the variable and true, as in
    // SaveIdJustification, writes it. The variable starts as false, which means the 11/29 bit
    // form.
    registry.ReadWriteBool(model::RegLayout::Defaults, CANIDJustValue, false, &form16);
    return form16;
}

void TTelemetryForm::SaveIdJustification(bool form16)
{
    try {
        model::RegFunc registry(model::BaseKey);
        registry.ReadWriteBool(model::RegLayout::Defaults, CANIDJustValue, true, &form16);
    } catch (const model::ERegistryException&) {
        // The choice lasts for this window only.
    }
}

// Shows an identifier and remembers it in last. A value of -1 changes nothing that is remembered
// and shows the old number again, which is how a switch of form or Ext state redraws a box. Digits
// and maximum are set before the text so that they match it. Setting the text does not raise the
// typed flag, since textEdited comes from typing alone.
void TTelemetryForm::ShowId(components::TVEdit* edit, int& last, int value, bool extended)
{
    if (value != -1)
        last = value;
    const IdFieldForm form = IdForm(extended, Form16());
    edit->SetHexDigits(form.digits);
    edit->SetMax(form.max);
    // Shown as it is: validating here would clamp a value the user never touched.
    SetText(edit, ui::ToQString(IdText(unsigned(std::max(0, last)), extended, Form16())));
}

// Callers can store the result without a test: on a refusal it is the kept value, which the box
// then shows too. extended must be the state in which the text was typed, and that need not be
// what the Ext box says now.
int TTelemetryForm::ReadId(components::TVEdit* edit, bool extended, int kept)
{
    // An identifier beyond the form's top is refused, not written as the top.
    if (const std::optional<double> typed = editors::CommitTypedValue(*edit))
        return int(IdFromTyped(*typed, extended, Form16()));
    refused_ = true;
    SetText(edit, ui::ToQString(IdText(unsigned(std::max(0, kept)), extended, Form16())));
    TakeBack(edit);
    return kept;
}

void TTelemetryForm::TakeBack(components::TVEdit* edit)
{
    // The refused box takes the focus with its value selected, so the next key retypes it.
    if (edit->isVisible() && isVisible())
        edit->setFocus();
    edit->selectAll();
}

bool TTelemetryForm::TakeRefusal()
{
    // Reads and clears in one step, so one refusal stops OK once and does not linger for the next
    // press.
    return std::exchange(refused_, false);
}

void TTelemetryForm::ShowTransmitId(int value)
{
    ShowId(CANIDEdit, lastTxId_, value, TransmitExtended());
    // The box now holds text put there by the form, so there is nothing left to parse.
    // ShowReceiveId and ShowReceiveMask clear their own flags for the same reason.
    typed_[0] = false;
}

void TTelemetryForm::ShowReceiveId(int value)
{
    // A hidden Ext box can still carry the check mark of the message shown before, so it counts
    // just when the current message offers it.
    ShowId(CANRxIDEdit, lastRxId_, value, !CANRxExtCB->isHidden() && CANRxExtCB->isChecked());
    typed_[1] = false;
}

void TTelemetryForm::ShowReceiveMask(int value)
{
    ShowId(CANRxMaskEdit, lastRxMask_, value, !CANRxMaskCB->isHidden() && CANRxMaskCB->isChecked());
    typed_[2] = false;
}

void TTelemetryForm::ShowCANChannel()
{
    CANTelemetry* c = Channel();
    if (!c)
        return;
    const QScopedValueRollback<bool> loading(loading_, true);
    CANMsgSpin->setMaximum(std::max(1, c->count));
    // The selected message is kept when the channel changes, as far as the new channel has it.
    // Index 5 in a channel with 3 messages becomes 2, and the spin shows 3.
    message_ = std::clamp(message_, 0, std::max(0, c->count - 1));
    CANMsgSpin->setValue(message_ + 1);
    CANEnabledCB->hide();
    GenRateRow->hide();
    if (c->enable.Present()) {
        CANEnabledCB->setChecked(c->enable.value != 0);
        CANEnabledCB->show();
    }
    if (const Option<Stdcom>* rate = OptionAt(calibration_, c->rate.index)) {
        GenCanRate->setText(
            QString::number(int(std::trunc(rate->RawToDisplayValue(c->rate.value)))));
        GenRateRow->show();
    }
    const Option<Stdcom>* speed = OptionAt(calibration_, c->speed.index);
    const model::OptionList* list = speed ? speed->GetOptionList() : nullptr;
    if (!list) {
        delete speedCombo_;
        speedCombo_ = nullptr;
        CANSpeedPanel->hide();
    } else {
        QComboBox* combo = NewCombo(CANSpeedPanel, speedCombo_, 106);
        // Connected before the fill, so filling sends signals too, but loading_ is raised and they
        // mark nothing. The tag -1 says that this is not a parameter combo and has no clear button
        // to update.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { W1ParamCBChange(-1); });
        for (int i = 0; i < list->Count(); ++i)
            combo->addItem(ui::ToQString(list->TextAt(i)));
        combo->model()->sort(0);
        // The speed is kept as a raw value, so it is looked up directly, unlike the serial lists.
        const int position = list->IndexOfValue(c->speed.value);
        combo->setCurrentIndex(
            position >= 0 ? combo->findText(ui::ToQString(list->TextAt(position))) : -1);
        CANSpeedPanel->show();
    }
    ShowCANMessage();
    // The receive controls are filled along with the channel, and just when the calibration has
    // receive messages.
    if (CANRxTelemetry* r = Receive()) {
        CANRxMsgSpin->setMaximum(std::max(1, r->count));
        ShowReceiveMessage();
    }
}

// Includes the transmit message in view, so callers need not store it themselves. The receive
// message is separate, and callers that leave the page or the channel call StoreReceiveMessage as
// well.
void TTelemetryForm::StoreCANChannel()
{
    CANTelemetry* c = Channel();
    if (!c)
        return;
    // Without a chosen speed the value that was read stays, so an entry missing from the list is
    // not overwritten.
    if (const Option<Stdcom>* speed = OptionAt(calibration_, c->speed.index))
        if (speedCombo_ && speedCombo_->currentIndex() >= 0)
            c->speed.value = speed->TextToRaw(ui::FromQString(speedCombo_->currentText()));
    // Starts as the current rate because ReadRate uses it in two ways: as the value to show again
    // after a refusal and as the place for the new one.
    int raw = c->rate.value;
    if (c->rate.Present() && ReadRate(GenCanRate, c->rate.index, raw))
        c->rate.value = raw;
    if (c->enable.Present())
        c->enable.value = CANEnabledCB->isChecked() ? 255 : 0;
    StoreCANMessage();
}

namespace {

// A rate that reads as no number: what was typed, and the rates the option takes.
std::string RateRefusal(const Option<Stdcom>& option, const std::string& typed)
{
    // For an option named Rate that runs from 0 to 500 in ms, typing abc gives: "abc" is no
    // number: Rate takes a whole number from 0 to 500 ms. Nothing was written. A box with nothing
    // but blanks or tabs gets its own wording, since there is no entry to quote.
    const std::string units = option.Units().empty() ? "" : " " + option.Units();
    const std::string rates = "a whole number from " + editors::GeneralNumberText(option.Min()) +
                              " to " + editors::GeneralNumberText(option.Max()) + units;
    if (typed.find_first_not_of(" \t") == std::string::npos)
        return "The " + option.Name() + " box is empty: type " + rates + ". Nothing was written.";
    return "\"" + typed + "\" is no number: " + option.Name() + " takes " + rates +
           ". Nothing was written.";
}

} // namespace

// Answers true when raw has received a new value. Otherwise raw is untouched, and unless the
// option is missing the user has been told why and refused_ is raised.
bool TTelemetryForm::ReadRate(components::TVEdit* edit, int optionIndex, int& raw)
{
    const Option<Stdcom>* option = OptionAt(calibration_, optionIndex);
    if (!option)
        return false;
    // Three sources feed this text: a character the box itself refused, a reason given by
    // TypedTextRaw, and RateRefusal. The last replaces the general text Invalid value, which is
    // compared literally and must match what TypedTextRaw puts here.
    std::string why;
    // Typed around a refused point, the digits left in the box are not what the user meant.
    const std::optional<int> value =
        edit->RefusedEntry().isEmpty()
            ? editors::TypedTextRaw(*option, ui::FromQString(edit->text()), &why)
            : std::nullopt;
    // Every refusal names the entry as typed and what the rate must be.
    if (!edit->RefusedEntry().isEmpty())
        why = "\"" + ui::FromQString(edit->TypedEntry()) +
              "\" cannot be taken: " + ui::FromQString(edit->RefusedEntry()) +
              " Nothing was written.";
    else if (!value && why == "Invalid value")
        why = RateRefusal(*option, ui::FromQString(edit->text()));
    if (!value) {
        // A text without a number, or with one the option does not hold, keeps the rate it had,
        // and the box shows it again: left as typed, the next look at the box would say it twice.
        refused_ = true;
        // The message box runs its own event loop, and the form can be deleted while it is open.
        // The guarded pointer turns null then, and this method leaves without touching the edit
        // box.
        const QPointer<TTelemetryForm> alive(this);
        os::ShowMessage(why, model::MessageCaption(), os::MsgIcon::Warning);
        if (!alive)
            return false;
        edit->setText(QString::number(int(std::trunc(option->RawToDisplayValue(raw)))));
        TakeBack(edit);
        return false;
    }
    raw = *value;
    return true;
}

void TTelemetryForm::GenCanRateExit()
{
    CANTelemetry* c = Channel();
    RateEditExit(GenCanRate, c ? &c->rate : nullptr);
}

void TTelemetryForm::CANRateEditExit()
{
    CANTeleMsg* m = Message();
    RateEditExit(CANRateEdit, m ? &m->rate : nullptr);
}

void TTelemetryForm::RateEditExit(components::TVEdit* edit, TeleOption* rate)
{
    const Option<Stdcom>* option = rate ? OptionAt(calibration_, rate->index) : nullptr;
    // Return in the box goes on to OK, which reads every box once.
    if (!option || loading_ || edit->hasFocus())
        return;
    int raw = rate->value;
    if (ReadRate(edit, rate->index, raw))
        rate->value = raw;
    // Shown from the stored raw value and not from the typed text, so the user sees what the
    // option really holds, cut to a whole number.
    edit->setText(QString::number(int(std::trunc(option->RawToDisplayValue(rate->value)))));
}

void TTelemetryForm::ShowCANMessage()
{
    CANTelemetry* c = Channel();
    CANTeleMsg* m = Message();
    if (!c || !m)
        return;
    const QScopedValueRollback<bool> loading(loading_, true);
    // Each control's visibility is set once: a hide and show again costs a relayout, and the
    // page shows every message as its spin steps.
    const bool idShown = m->ext.Present() || c->ids->ReadStandard(message_) != -1;
    // The Ext box is set before the identifier is shown, because ShowTransmitId asks it for the
    // form to use. The identifier group appears for a message with an Ext option or with a
    // standard identifier; -1 from ReadStandard means there is none.
    CANExtCB->setVisible(m->ext.Present());
    CANExtCB->setChecked(m->ext.Present() && m->ext.value != 0);
    IDPanel->setVisible(idShown);
    if (idShown)
        ShowTransmitId(m->id);
    const Option<Stdcom>* rate = OptionAt(calibration_, m->rate.index);
    if (rate)
        SetText(CANRateEdit,
                QString::number(int(std::trunc(rate->RawToDisplayValue(m->rate.value)))));
    MsgRatePanel->setVisible(rate != nullptr);
    for (int k = 0; k < 4; ++k) {
        // Their change handlers have nothing to do while a message is shown.
        const QSignalBlocker wordQuiet(ParamCBs[std::size_t(2 * k)]);
        const QSignalBlocker byteQuiet(ParamCBs[std::size_t(2 * k + 1)]);
        SelectParam(ParamCBs[std::size_t(2 * k)], m->w[std::size_t(k)].value);
        // A message without a byte option has its byte combo emptied as well as hidden, so no
        // choice from the message shown before stays in it.
        const bool byte = m->b[std::size_t(k)].Present();
        if (byte)
            SelectParam(ParamCBs[std::size_t(2 * k + 1)], m->b[std::size_t(k)].value);
        else
            SelectRow(ParamCBs[std::size_t(2 * k + 1)], -1);
        ParamRows[std::size_t(2 * k + 1)]->setVisible(byte);
    }
    // The combo signals were blocked above, so their handlers did not update the clear buttons;
    // this does it once all the choices are in place.
    for (int pair = 0; pair < 4; ++pair)
        EvaluateClear(pair);
}

void TTelemetryForm::StoreCANMessage()
{
    CANTeleMsg* m = Message();
    if (!m)
        return;
    const bool extended = TransmitExtended();
    // lastTxId_ can be newer than the set. When the user leaves the box or switches its form, the
    // typed number is read into lastTxId_ and the typed flag is cleared, so an untyped box may
    // still carry a change that is stored here.
    if (!IDPanel->isHidden())
        m->id = typed_[0] ? ReadId(CANIDEdit, extended, m->id) : lastTxId_;
    if (m->ext.Present())
        m->ext.value = CANExtCB->isChecked() ? 255 : 0;
    int raw = m->rate.value;
    if (m->rate.Present() && ReadRate(CANRateEdit, m->rate.index, raw))
        m->rate.value = raw;
    for (int k = 0; k < 4; ++k) {
        m->w[std::size_t(k)].value = ComboParameterCode(ParamCBs[std::size_t(2 * k)]);
        if (m->b[std::size_t(k)].Present())
            m->b[std::size_t(k)].value = ComboParameterCode(ParamCBs[std::size_t(2 * k + 1)]);
    }
}

void TTelemetryForm::EvaluateClear(int pair)
{
    CANTeleMsg* m = Message();
    QComboBox* word = ParamCBs[std::size_t(2 * pair)];
    QComboBox* byte = ParamCBs[std::size_t(2 * pair + 1)];
    // The button is offered when a two-byte word parameter is chosen and the byte after it also
    // has a parameter, so that both claim the second byte. With a one-byte parameter in the word
    // place there is no overlap.
    ClearBytes[std::size_t(pair)]->setVisible(
        m && m->b[std::size_t(pair)].Present() && word->currentIndex() >= 0 &&
        byte->currentIndex() >= 0 && IsWordCode(ComboParameterCode(word)));
}

void TTelemetryForm::CANIDSpinChange()
{
    if (loading_ || !shown_)
        return;
    const int channel = CANIDSpin->value() - 1;
    // The range of the spin gives just the highest channel present, so a gap below it is passed
    // over and the channel in view stays.
    if (channel < 0 || channel >= 4 || !set_.can[std::size_t(channel)])
        return;
    // Both stores come before can_ changes. StoreCANChannel finds its channel and message through
    // that index and would otherwise save into the new channel.
    StoreCANChannel();
    StoreReceiveMessage();
    can_ = channel;
    ShowCANChannel();
}

void TTelemetryForm::CANMsgSpinChange()
{
    if (loading_ || !shown_)
        return;
    // Saved while message_ still names the message whose values are in the controls.
    StoreCANMessage();
    message_ = CANMsgSpin->value() - 1;
    ShowCANMessage();
}

void TTelemetryForm::CANRxMsgSpinChange()
{
    if (loading_ || !shown_)
        return;
    StoreReceiveMessage();
    rxMessage_ = CANRxMsgSpin->value() - 1;
    ShowReceiveMessage();
}

// Reads the boxes that hold unread typing into the remembered values. txExtended is passed in
// because the Ext box may already show the new state when this runs. The typed flags are left
// raised here; the Show calls that follow in both callers clear them.
void TTelemetryForm::CommitTyped(bool txExtended)
{
    // What was typed counts before the form changes under it.
    if (typed_[0])
        lastTxId_ = ReadId(CANIDEdit, txExtended, lastTxId_);
    if (typed_[1])
        lastRxId_ =
            ReadId(CANRxIDEdit, !CANRxExtCB->isHidden() && CANRxExtCB->isChecked(), lastRxId_);
    if (typed_[2])
        lastRxMask_ = ReadId(CANRxMaskEdit, !CANRxMaskCB->isHidden() && CANRxMaskCB->isChecked(),
                             lastRxMask_);
}

bool TTelemetryForm::TransmitExtended() const
{
    // Asks for visibility relative to the group, so the answer is right even when the group or the
    // whole page is out of view. A check mark on a box the message does not offer is ignored.
    return CANExtCB->isVisibleTo(IDPanel) && CANExtCB->isChecked();
}

void TTelemetryForm::Bit16Click(bool fromBit16)
{
    CommitTyped(TransmitExtended());
    Bit16->setChecked(fromBit16);
    Bit11->setChecked(!fromBit16);
    // Saved at once and not with OK, so the choice of form stays even if the dialog is cancelled.
    SaveIdJustification(fromBit16);
    // -1 redraws the remembered numbers in the new form without changing them.
    ShowTransmitId(-1);
    ShowReceiveId(-1);
    ShowReceiveMask(-1);
}

void TTelemetryForm::CANExtCBClick()
{
    CommitTyped(!CANExtCB->isChecked()); // typed in the form before the click
    MarkChanged();
    ShowTransmitId(-1);
    // The receive boxes may have been read by CommitTyped as well. Showing them again brings their
    // text in line and clears their typed flags.
    ShowReceiveId(-1);
    ShowReceiveMask(-1);
}

void TTelemetryForm::CANIDEditExit()
{
    CANTeleMsg* m = Message();
    // Return in the box goes on to OK, which reads every box once.
    if (!m || loading_ || !typed_[0] || CANIDEdit->hasFocus())
        return;
    // The result goes into lastTxId_ and the box but not yet into the message; StoreCANMessage
    // carries it into the set.
    ShowTransmitId(ReadId(CANIDEdit, TransmitExtended(), lastTxId_));
}

void TTelemetryForm::W1ParamCBChange(int tag)
{
    MarkChanged();
    // Both members of a pair lead to the same button: tags 4 and 5 give pair 2.
    if (tag >= 0 && !loading_)
        EvaluateClear(tag / 2);
}

void TTelemetryForm::ClearByte2Click(int tag)
{
    // No selection is stored later as code 0, which frees the byte for the word before it.
    ParamCBs[std::size_t(2 * tag + 1)]->setCurrentIndex(-1);
    ClearBytes[std::size_t(tag)]->hide();
    MarkChanged();
}

void TTelemetryForm::CANRxExtCBClick()
{
    MarkChanged();
    ShowReceiveId(-1);
}

void TTelemetryForm::CANRxMaskCBClick()
{
    MarkChanged();
    ShowReceiveMask(-1);
}

void TTelemetryForm::ShowReceiveMessage()
{
    const QScopedValueRollback<bool> loading(loading_, true);
    // Hidden first and shown again if the message has the option, because the identifier and mask
    // below take their form from whether these boxes are hidden and checked.
    CANRxExtCB->hide();
    CANRxMaskCB->hide();
    CANRxTelemetry* r = Receive();
    if (!r)
        return;
    rxMessage_ = std::clamp(rxMessage_, 0, std::max(0, r->count - 1));
    CANRxMsgSpin->setValue(rxMessage_ + 1);
    const CANRxMessage& m = r->messages[std::size_t(rxMessage_)];
    if (m.maskExt.Present()) {
        CANRxMaskCB->show();
        CANRxMaskCB->setChecked(m.maskExt.value > 0);
    }
    if (m.idExt.Present()) {
        CANRxExtCB->show();
        CANRxExtCB->setChecked(m.idExt.value > 0);
    }
    // Comes after the Ext boxes are set, since both calls read them to choose digits and maximum.
    ShowReceiveId(m.id);
    ShowReceiveMask(m.mask);
}

void TTelemetryForm::StoreReceiveMessage()
{
    CANRxTelemetry* r = Receive();
    if (!r)
        return;
    CANRxMessage& m = r->messages[std::size_t(rxMessage_)];
    const bool idExt = !CANRxExtCB->isHidden() && CANRxExtCB->isChecked();
    const bool maskExt = !CANRxMaskCB->isHidden() && CANRxMaskCB->isChecked();
    // A negative identifier or mask marks one the message does not have. It stays as it is, so
    // that the remembered number of another message is not stored in its place.
    if (m.id >= 0)
        m.id = typed_[1] ? ReadId(CANRxIDEdit, idExt, m.id) : lastRxId_;
    if (m.mask >= 0)
        m.mask = typed_[2] ? ReadId(CANRxMaskEdit, maskExt, m.mask) : lastRxMask_;
    if (m.idExt.Present())
        m.idExt.value = CANRxExtCB->isChecked() ? 255 : 0;
    if (m.maskExt.Present())
        m.maskExt.value = CANRxMaskCB->isChecked() ? 255 : 0;
}

// ---- setup files and details ----

bool TTelemetryForm::SerialShown() const
{
    return PageControl->currentWidget() == SerialTabSheet;
}

void TTelemetryForm::SaveButtonClick()
{
    const bool serial = SerialShown();
    // WithSetupFile has stored the page and checked that the stream or channel exists before the
    // lambda runs, so the file gets what is on screen and the pointers can be dereferenced.
    WithSetupFile(ui::FileDialog::Mode::Save, serial,
                  [&](model::DLLInterface& library, const std::string& path) {
                      const std::string error =
                          serial ? setup::SaveSerialSetup(calibration_, library, *Stream(), path)
                                 : setup::SaveCANSetup(calibration_, library, *Channel(), path);
                      if (!error.empty())
                          os::ShowMessage(error, model::MessageCaption(), os::MsgIcon::Error);
                  });
}

void TTelemetryForm::LoadButtonClick()
{
    if (SerialShown()) {
        WithSetupFile(ui::FileDialog::Mode::Open, true,
                      [&](model::DLLInterface& library, const std::string& path) {
                          const LoadOutcome outcome =
                              setup::LoadSerialSetup(calibration_, library, *Stream(), path);
                          ShowLoadOutcome(outcome, os::MsgIcon::Warning);
                          // A load that was not applied leaves the page as it is. MarkChanged must
                          // be called by hand after a successful one, because the fill itself runs
                          // with loading_ raised.
                          if (!outcome.applied)
                              return;
                          ShowSerialStream();
                          MarkChanged();
                      });
        return;
    }
    WithSetupFile(ui::FileDialog::Mode::Open, false,
                  [&](model::DLLInterface& library, const std::string& path) {
                      const LoadOutcome outcome =
                          setup::LoadCANSetup(calibration_, library, *Channel(), path);
                      ShowLoadOutcome(outcome, os::MsgIcon::Error);
                      if (outcome.applied)
                          MarkChanged();
                      // Shown again in every case: what was stored before the dialog is what
                      // the page shows.
                      ShowCANChannel();
                  });
}

void TTelemetryForm::WithSetupFile(
    ui::FileDialog::Mode mode, bool serial,
    const std::function<void(model::DLLInterface& library, const std::string& path)>& use)
{
    // Checked before anything else, because the lambdas dereference the stream or channel without
    // a test of their own.
    if (serial ? !Stream() : !Channel())
        return;
    if (serial) {
        StoreSerialStream();
    } else {
        StoreCANChannel();
        StoreReceiveMessage();
    }
    const std::string path =
        ChooseSetupFile(this, context_.host, mode, serial ? SerialSetupFilter : CANSetupFilter,
                        serial ? "sts" : "cts");
    if (path.empty())
        return;
    // Opened after a file has been chosen, so cancelling the dialog does not load the library. The
    // library lives until use returns.
    const auto library = SetupLibrary();
    if (!library)
        return;
    use(*library, path);
}

// Stores the controls first, so the list shows what is on screen and not what was last stored. The
// identifier form is passed on for the CAN list, as the set itself does not hold it.
std::vector<std::string> TTelemetryForm::Listing()
{
    if (SerialShown()) {
        SerialTelemetry* s = Stream();
        if (!s)
            return {};
        StoreSerialStream();
        return SerialListing(calibration_, *s);
    }
    CANTelemetry* c = Channel();
    if (!c)
        return {};
    StoreCANChannel();
    StoreReceiveMessage();
    return CANListing(calibration_, *c, Form16());
}

void TTelemetryForm::ViewButtonClick()
{
    if (set_.Empty())
        return;
    // Read once before Listing, so the kind of window and the text given to it come from the same
    // page.
    const bool serial = SerialShown();
    TTeleInfoForm info(Listing(), this, serial ? TTeleInfoForm::Serial : TTeleInfoForm::Can);
    ui::ExecModal(info);
}

} // namespace qyr::setup
