#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace qyr::ui {

// The help viewer: one window per run showing the pages of the help files (HTML in the help
// folder), following the links between them in place. Contents opens the index.html of the
// folder of the page shown, so each help file's pages lead back to their own contents.
class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the page; false when it is no local file that can be read.
    bool Load(const QUrl& page);
    QUrl Page() const;
    QTextBrowser& Browser() { return *browser_; }

private:
    void Contents();
    void SourceChanged(const QUrl& page);

    QTextBrowser* browser_;
    QPushButton* contents_;
    QPushButton* back_;
    QPushButton* forward_;
};

// The run's viewer, made at its first use and kept (hidden when closed) for the next request.
HelpViewer& TheHelpViewer();

// Loads the page in the run's viewer and brings the viewer up. Opened while a modal window
// runs, the viewer is modal over it, as it could not be used otherwise.
bool OpenInHelpViewer(const QUrl& page);

} // namespace qyr::ui
