// The help window over the local HTML help.

#include "platform/ui/help_viewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/dialogs.h"

namespace {

// The files the window shows itself; a text browser renders HTML and plain text only.
bool IsHelpPage(const QString& FileName) {
    // Only the last suffix counts and case is ignored, so "Guide.HTML" is a help page while
    // "notes.html.bak" (suffix "bak") is not.
    const QString Suffix = QFileInfo(FileName).suffix().toLower();
    return Suffix == QLatin1String("html") || Suffix == QLatin1String("htm") ||
           Suffix == QLatin1String("txt");
}

// The scheme is compared in lower case, so "HTTPS:" and "MailTo:" count as well; these three kinds
// are handed to other programs rather than shown in the window.
bool IsAddressForOtherPrograms(const QUrl& Link) {
    const QString Scheme = Link.scheme().toLower();
    return Scheme == QLatin1String("http") || Scheme == QLatin1String("https") ||
           Scheme == QLatin1String("mailto");
}

}  // namespace

THelpViewer::THelpViewer(const QString& ClassName, const QString& Name) : TForm(ClassName, Name) {
    resize(900, 650);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(4, 4, 4, 4);
    auto* Bar = new QHBoxLayout;
    // The lambda captures Bar and this by reference and is only called within this constructor,
    // while both still exist. Each button gets an object name to be found by, a flat (auto-raised)
    // look and a standard icon of the current style.
    auto AddButton = [&](const char* ObjectName, QStyle::StandardPixmap Picture) {
        auto* Button = new QToolButton(this);
        Button->setObjectName(QLatin1String(ObjectName));
        Button->setIcon(style()->standardIcon(Picture));
        Button->setAutoRaise(true);
        Bar->addWidget(Button);
        return Button;
    };
    BackButton = AddButton("BackButton", QStyle::SP_ArrowBack);
    ForwardButton = AddButton("ForwardButton", QStyle::SP_ArrowForward);
    HomeButton = AddButton("HomeButton", QStyle::SP_DirHomeIcon);
    Bar->addStretch();
    Layout->addLayout(Bar);
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Every link comes to FollowLink, which decides where it may lead.
    WebBrowser1->setOpenLinks(false);
    // Kept off as well, so no link leaves the browser other than through FollowLink.
    WebBrowser1->setOpenExternalLinks(false);
    Layout->addWidget(WebBrowser1);

    // A new browser has no history, so both buttons start disabled; the two connections below then
    // follow backwardAvailable and forwardAvailable.
    BackButton->setEnabled(false);
    ForwardButton->setEnabled(false);
    connect(WebBrowser1, &QTextBrowser::backwardAvailable, BackButton, &QWidget::setEnabled);
    connect(WebBrowser1, &QTextBrowser::forwardAvailable, ForwardButton, &QWidget::setEnabled);
    connect(BackButton, &QToolButton::clicked, WebBrowser1, &QTextBrowser::backward);
    connect(ForwardButton, &QToolButton::clicked, WebBrowser1, &QTextBrowser::forward);
    // home() returns to the first page of the history, which OpenHelp makes the start page by
    // clearing the history before setting it.
    connect(HomeButton, &QToolButton::clicked, WebBrowser1, &QTextBrowser::home);
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& Link) { FollowLink(Link); });
}

QString THelpViewer::HelpIndexFile() const {
    const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The translated path is written with backslashes; turning them into slashes lets it be
    // appended to the documents folder as it is, e.g. "/home/u/Documents" + "\A\index.html" gives
    // "/home/u/Documents/A/index.html". Nothing is put between the two, so the path must begin
    // with a separator.
    return Documents + QString(Message(0)).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

namespace {

// Help pages come from files or from the program's resources (":/help/...", shown as "qrc:").
QUrl HelpPageUrl(const QString& File) {
    // ":/help/a.html" becomes "qrc:/help/a.html", which the text browser loads from the resources.
    if (File.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + File);
    // A relative name is made absolute against the current folder before it becomes a file URL.
    return QUrl::fromLocalFile(QFileInfo(File).absoluteFilePath());
}

bool IsResourceUrl(const QUrl& Url) { return Url.scheme() == QLatin1String("qrc"); }

}  // namespace

bool THelpViewer::OpenHelp(const QString& IndexFile) {
    // QFileInfo also reads ":/" resource paths, so this one check serves both kinds of page.
    if (!QFileInfo(IndexFile).isFile()) {
        MessageDlg(Message(2), TMsgDlgType::mtInformation, mbOK, mrOk);
        return false;
    }
    WebBrowser1->clearHistory();
    WebBrowser1->setSource(HelpPageUrl(IndexFile));
    Show();
    return true;
}

void THelpViewer::FollowLink(const QUrl& Link) {
    const QUrl Target = WebBrowser1->source().resolved(Link);
    if (IsAddressForOtherPrograms(Target)) {
        DialogService().OpenDocument(Target.toString());
        return;
    }
    // Scripts, file transfers and whatever else a page may name lead nowhere.
    if (!Target.isLocalFile() && !IsResourceUrl(Target)) return;
    // A resource URL's path becomes ":/..." again so QFileInfo can check it; the path carries no
    // fragment, so a link with an anchor is checked against its file.
    const QString File = IsResourceUrl(Target) ? ":" + Target.path() : Target.toLocalFile();
    if (!QFileInfo(File).isFile()) {
        // Only the file name goes into the message, not its folder.
        MessageDlg(Message(3).arg(QFileInfo(File).fileName()), TMsgDlgType::mtWarning, mbOK, mrOk);
        return;
    }
    // Target keeps its fragment, so the browser scrolls to the anchor; any other existing file is
    // passed to the dialog service by its path.
    if (IsHelpPage(File))
        WebBrowser1->setSource(Target);
    else
        DialogService().OpenDocument(File);
}

// The source includes the fragment of the last link followed.
QUrl THelpViewer::Page() const { return WebBrowser1->source(); }
