/*
 * Shows help pages in one reusable window around a text browser. OpenInHelpViewer loads the page
 * into the shared viewer, settles modality and place, and then brings the window up. Inside,
 * button clicks drive the browser, and the browser's signals drive the Back and Forward buttons
 * and the title, so following a link in a page keeps them in step.
 */
#include "platform/ui/HelpViewer.h"

#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qyr::ui {

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)),
      contents_(new QPushButton(QStringLiteral("&Contents"), this)),
      back_(new QPushButton(QStringLiteral("&Back"), this)),
      forward_(new QPushButton(QStringLiteral("&Forward"), this))
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Help"));
    browser_->setObjectName(QStringLiteral("HelpPage"));
    // Pages link to each other; a link outside the help folder is not followed.
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    contents_->setObjectName(QStringLiteral("ContentsButton"));
    back_->setObjectName(QStringLiteral("BackButton"));
    forward_->setObjectName(QStringLiteral("ForwardButton"));
    // There is no history yet; from here on the browser's availability signals, connected below,
    // switch both buttons.
    back_->setEnabled(false);
    forward_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents_);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(620, 520);

    connect(contents_, &QPushButton::clicked, this, &HelpViewer::Contents);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpViewer::SourceChanged);
    // Closing hides the window but keeps it, with its page and history, since it is not set to
    // delete on close.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

bool HelpViewer::Load(const QUrl& page)
{
    // Checked before the browser is touched, so a refused page leaves the one on show in place.
    if (!page.isLocalFile() || !QFileInfo(page.toLocalFile()).isReadable())
        return false;
    browser_->setSource(page);
    return true;
}

QUrl HelpViewer::Page() const
{
    return browser_->source();
}

void HelpViewer::Contents()
{
    // Before the first load the source is empty, hence no local file, and nothing happens. From
    // help/KzLink/setup.html it goes to help/KzLink/index.html.
    const QUrl page = Page();
    if (page.isLocalFile())
        browser_->setSource(QUrl::fromLocalFile(
            QFileInfo(page.toLocalFile()).absoluteDir().filePath(QStringLiteral("index.html"))));
}

void HelpViewer::SourceChanged(const QUrl&)
{
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title + QStringLiteral(" - Help"));
}

HelpViewer& TheHelpViewer()
{
    // Turns null if the viewer is ever deleted, and the next call then builds a new one.
    static QPointer<HelpViewer> viewer;
    if (!viewer)
        viewer = new HelpViewer; // lives as long as the application; Qt deletes no top window
    return *viewer;
}

bool OpenInHelpViewer(const QUrl& page)
{
    HelpViewer& viewer = TheHelpViewer();
    if (!viewer.Load(page))
        return false;
    const Qt::WindowModality modality =
        QApplication::activeModalWidget() && QApplication::activeModalWidget() != &viewer
            ? Qt::ApplicationModal
            : Qt::NonModal;
    // With the modality unchanged, a visible viewer stays where the user put it. A change hides
    // it, so it is also placed anew below.
    if (viewer.windowModality() != modality) {
        // Qt takes a new modality only while the window is hidden.
        viewer.hide();
        viewer.setWindowModality(modality);
    }
    // Over the window the user asked from, not at the screen's corner over its menu bar.
    if (!viewer.isVisible())
        PlaceOverOwner(viewer, QApplication::activeWindow());
    viewer.show();
    viewer.raise();
    viewer.activateWindow();
    return true;
}

} // namespace qyr::ui
