#include "SetupWindows.h"

#include "link/NoticeDialog.h"
#include "ui/Text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qyr::shell {

TConfigWizard::TConfigWizard(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "ConfigWizard", "Vehicle Configuration Wizard",
                                 "The vehicle configuration wizard is not available in this "
                                 "version.",
                                 "Cancel");
}

TParamForm::TParamForm(QWidget* owner, const std::string& listName,
                       qyr::model::Ini<qyr::model::Stdcom>* definition)
    : QWidget(owner, Qt::Window), definition_(definition), entry_(qyr::model::ParamForms(), this)
{
    setObjectName("ParamForm");
    setWindowTitle(qyr::ui::ToQString(listName.empty() ? "Parameters" : listName));
    rowsLabel_ = new QLabel(this);
    rowsLabel_->setObjectName("RowsLabel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rowsLabel_);
    resize(260, 80);
}

void TParamForm::AddRow(int param, int limit1, int limit2, int displayKind, int updateRate)
{
    rows_.push_back({param, limit1, limit2, displayKind, updateRate, NoValue});
    ShowRows();
}

int32_t TParamForm::RowRaw(int row) const
{
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)].raw : NoValue;
}

void TParamForm::SetRowRaw(int row, int32_t raw)
{
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    rows_[size_t(row)].raw = raw;
    ShowRows();
}

void TParamForm::ShowRows()
{
    std::string text;
    for (const Row& row : rows_) {
        const auto* param = definition_ ? definition_->GetParam(row.param) : nullptr;
        if (!text.empty())
            text += "\n";
        text += param ? param->Name() : "?";
        text += ": ";
        text += row.raw == NoValue || !param ? "-" : param->ValueText(row.raw);
    }
    rowsLabel_->setText(qyr::ui::ToQString(text));
}

TIgnSetup::TIgnSetup(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "IgnSetup", "Ignition Setup",
                                 "Setting the ignition timing is not available in this version.");
}

TOPCfgWnd::TOPCfgWnd(QWidget* owner) : QDialog(owner)
{
    qyr::link::BuildNoticeDialog(*this, "OPCfgWnd", "Configure Outputs",
                                 "Configuring the outputs is not available in this version.");
}

namespace {

void BuildOptionWindow(QWidget& window, const char* objectName, const char* caption,
                       const char* text)
{
    window.setObjectName(objectName);
    window.setWindowTitle(caption);
    auto* label = new QLabel(text, &window);
    label->setObjectName("InfoLabel");
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    window.setAttribute(Qt::WA_DeleteOnClose);
    window.resize(320, 80);
}

} // namespace

TFuelOpWnd::TFuelOpWnd(QWidget* owner) : QWidget(owner, Qt::Window)
{
    BuildOptionWindow(*this, "FuelOpWnd", "Injector Options",
                      "The injector options window is not available in this version.");
    FuelOpWnd() = this;
}

TFuelOpWnd::~TFuelOpWnd()
{
    if (FuelOpWnd() == this)
        FuelOpWnd() = nullptr;
}

TIgnOpWnd::TIgnOpWnd(QWidget* owner) : QWidget(owner, Qt::Window)
{
    BuildOptionWindow(*this, "IgnOpWnd", "Coil Options",
                      "The coil options window is not available in this version.");
    IgnOpWnd() = this;
}

TIgnOpWnd::~TIgnOpWnd()
{
    if (IgnOpWnd() == this)
        IgnOpWnd() = nullptr;
}

QWidget*& FuelOpWnd()
{
    static QWidget* window = nullptr;
    return window;
}

QWidget*& IgnOpWnd()
{
    static QWidget* window = nullptr;
    return window;
}

} // namespace qyr::shell
