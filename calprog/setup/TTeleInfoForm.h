#pragma once

// "Telemetry Info": the telemetry details listing of a stream or channel, shown in a fixed
// font, and its print-out.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPainter;
class QPushButton;
class QTextEdit;

namespace qyr::setup {

class TTeleInfoForm : public QDialog
{
    Q_OBJECT

public:
    enum Kind
    {
        Serial = 0,
        Can = 1,
    };

    TTeleInfoForm(std::vector<std::string> lines, QWidget* owner, int kind);

    QTextEdit* InfoEdit = nullptr;
    QPushButton* PrintButton = nullptr;
    QPushButton* OKButton = nullptr;

    const std::vector<std::string>& Lines() const { return lines_; }
    int GetKind() const { return kind_; }
    // The print job's title.
    QString JobTitle() const;

    void FormShow();
    void PrintButtonClick();

    // Draws the listing page by page with the painter; newPage starts the next page (false
    // stops). pageSize is the printable area in the painter's device pixels.
    static bool PrintLines(QPainter& painter, QSize pageSize, const std::vector<std::string>& lines,
                           const std::function<bool()>& newPage);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::string> lines_;
    int kind_ = Serial;
};

} // namespace qyr::setup
