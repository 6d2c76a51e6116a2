// The help window: the local HTML help in a text browser, with back, forward and home. A link
// to a help page (a local .html, .htm or .txt file) opens it in the window; a link to another
// local file opens that file in its own program, and a web or mail address in the browser or
// the mail program, both through the dialog service; a link of any other kind (a script, a
// file transfer) is refused. Nothing is ever fetched from the network. A link to a local file
// that does not exist tells the user so and leaves the page shown. Closing the window frees
// it.
#pragma once

#include <QString>
#include <QUrl>

#include "platform/ui/window.h"

class QTextBrowser;
class QToolButton;

class THelpViewer : public TForm {
    Q_OBJECT
public:
    // ClassName names the translation table, which gives the start page under the documents
    // folder (IDS_0), the message of a missing help (IDS_2) and of a missing page (IDS_3).
    explicit THelpViewer(const QString& ClassName = QStringLiteral("THelpViewer"),
                         const QString& Name = QStringLiteral("HelpViewer"));

    // The help's start page: "\Quorvane\DOCUMENTATION\index.html" under the user's documents
    // folder.
    QString HelpIndexFile() const;
    // Shows the window on the page IndexFile. When the file does not exist, the window stays
    // hidden, the user is told "Help Center is not installed!", and the answer is false: the
    // caller then frees the window. A page of the program's resources (":/...") may be given.
    bool OpenHelp(const QString& IndexFile);
    bool OpenHelp() { return OpenHelp(HelpIndexFile()); }
    // Follows a link of the page shown, as a click on it does.
    void FollowLink(const QUrl& Link);
    // The page shown (with the anchor scrolled to, if any).
    QUrl Page() const;

    QToolButton* BackButton;
    QToolButton* ForwardButton;
    QToolButton* HomeButton;
    QTextBrowser* WebBrowser1;

protected:
    void FormClose(TCloseAction& Action) override { Action = TCloseAction::caFree; }
};
