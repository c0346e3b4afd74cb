#pragma once

// The template-button set-up: which templates of the current ECU get a button. Only what the
// Templates menu needs of it so far.
#include <QDialog>

#include <string>

namespace qyr::shell {

class TConfigTempBtns : public QDialog
{
    Q_OBJECT

public:
    // For the template file just saved; empty for the set-up as a whole.
    explicit TConfigTempBtns(QWidget* owner, std::string templateFile = {});

    const std::string& TemplateFile() const { return templateFile_; }

private:
    std::string templateFile_;
};

} // namespace qyr::shell
