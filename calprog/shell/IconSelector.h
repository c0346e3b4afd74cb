#pragma once

// The template icon picker: every image of the template image list, and one item without.
#include <QDialog>

class QListWidget;

namespace qyr::shell {

class TIconSel : public QDialog
{
    Q_OBJECT

public:
    explicit TIconSel(QWidget* owner = nullptr);

    // The chosen image; set before showing, read after. Kept when the picker is closed by its
    // close box.
    int Index = 0;

    QListWidget* IconListView() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the selected item, when there is one, and closes.
    void Choose();

    QListWidget* list_;
};

} // namespace qyr::shell
