#pragma once

// "Choose Button Icon": the picker of a template button's icon. The caller sets IconIndex,
// shows it modal and reads IconIndex back.
#include <QDialog>

class QListWidget;

namespace qyr::logshell {

// Entries of the picker; the template image list holds pictures for the first
// TemplateIconCount of them only.
inline constexpr int IconChoiceCount = 29;

class TISForm : public QDialog
{
    Q_OBJECT

public:
    explicit TISForm(QWidget* owner = nullptr);

    // The icon chosen; kept when the picker closes with Escape.
    int IconIndex = 0;

    QListWidget* IconLV() const { return iconLV_; }

    // Published handlers: the current icon selected on show; a click takes the selected
    // entry, as Space and Enter do; Escape closes without a change.
    void FormShow();
    void IconLVClick();
    bool IconLVKeyDown(int key);
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QListWidget* iconLV_;
};

} // namespace qyr::logshell
