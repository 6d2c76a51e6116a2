// The help window, clicked through as a user reads the help: pages of the help open in it,
// back and forward retrace them, addresses and other files go to their programs through the
// dialog service, script links go nowhere, and a missing help or page is told.

#include "platform/ui/help_viewer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

#include "gui_test_support.h"
#include "platform/ui/dialogs.h"
#include "temp_dir.h"

namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8; used for the temporary
// file paths and for the expected texts.
QString Q8(const std::string& Text) { return QString::fromStdString(Text); }

// The help as installed: an index page, a second page, and a manual that is not a page.
struct THelpFiles {
    // Folder is declared before Index, so it is built first; Index's initializer calls Folder.File
    // and depends on that member order.
    TTempDir Folder;
    std::string Index = Folder.File("index.html");
    THelpFiles() {
        std::string Filler;
        // Eighty filler paragraphs make the index page taller than the window, so following the
        // in-page anchor has to scroll the view.
        for (int I = 0; I < 80; ++I) Filler += "<p>Line " + std::to_string(I) + " of the help.</p>";
        // The index page holds one link of each kind the viewer must handle: another help page, a
        // non-page file in a subfolder, a web address, a mail address, a missing page, a script,
        // an ftp address and an anchor within the same page.
        WriteWholeFile(Index,
                       "<html><head><title>Quorvane Help</title></head><body>"
                       "<h1>Help Center</h1>"
                       "<p><a href=\"rooms.html\">Rooms and rates</a></p>"
                       "<p><a href=\"guide/manual.pdf\">Printed manual</a></p>"
                       "<p><a href=\"https://www.example.com/support\">Support site</a></p>"
                       "<p><a href=\"mailto:help@example.com\">Write to us</a></p>"
                       "<p><a href=\"missing.html\">Old page</a></p>"
                       "<p><a href=\"javascript:alert(1)\">Run a script</a></p>"
                       "<p><a href=\"ftp://files.example.com/x\">Old downloads</a></p>"
                       "<p><a href=\"#end\">To the end</a></p>" +
                           Filler + "<p><a name=\"end\">The end</a></p></body></html>");
        WriteWholeFile(Folder.File("rooms.html"),
                       "<html><body><h1>Rooms</h1><p><a href=\"index.html\">Contents</a></p>"
                       "</body></html>");
        // The guide folder must exist before the manual can be written into it.
        QDir().mkpath(Q8(Folder.File("guide")));
        WriteWholeFile(Folder.File("guide/manual.pdf"), "%PDF-1.4\n");
    }
};

// Clicks the link whose text is Text, where the user sees it.
void ClickLink(THelpViewer& Viewer, const QString& Text) {
    QTextBrowser& Browser = *Viewer.WebBrowser1;
    // Only the first occurrence of Text is used, so each link text in the pages must be unique.
    const QTextCursor Found = Browser.document()->find(Text);
    // An ASSERT inside this void helper returns from the helper only; the calling test goes on and
    // fails later on its own expectations.
    ASSERT_FALSE(Found.isNull()) << S(Text);
    QTextCursor Middle(Browser.document());
    // One character past the start of the match puts the click inside the link text rather than on
    // its left edge.
    Middle.setPosition(Found.selectionStart() + 1);
    Browser.setTextCursor(Middle);
    // Scrolls so that the cursor's rectangle lies in the viewport; otherwise the click point could
    // fall outside the visible area.
    Browser.ensureCursorVisible();
    QTest::mouseClick(Browser.viewport(), Qt::LeftButton, {}, Browser.cursorRect(Middle).center());
}

QString PageName(const THelpViewer& Viewer) {
    // Only the file name is compared, so the temporary folder's path does not matter; toLocalFile
    // also leaves out any fragment.
    return QFileInfo(Viewer.Page().toLocalFile()).fileName();
}

}  // namespace

TEST(HelpViewer, LinksToHelpPagesOpenInTheWindowAndBackAndForwardRetraceThem) {
    THelpFiles Help;
    TScriptedDialogScope Dialogs;
    TFormHolder<THelpViewer> HelpForm;
    HelpForm.Create();
    ASSERT_TRUE(HelpForm->OpenHelp(Q8(Help.Index)));
    EXPECT_TRUE(HelpForm->isVisible());
    EXPECT_EQ(HelpForm->Caption(), "Help Center");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HelpForm.Get()));
    EXPECT_EQ(PageName(*HelpForm), "index.html");
    // Nothing was visited before the index, so there is no history to go back to.
    EXPECT_FALSE(HelpForm->BackButton->isEnabled());
    GrabAndSave(*HelpForm, "help_viewer");

    ClickLink(*HelpForm, "Rooms and rates");
    EXPECT_EQ(PageName(*HelpForm), "rooms.html");
    EXPECT_TRUE(HelpForm->WebBrowser1->toPlainText().startsWith("Rooms"));
    QTest::mouseClick(HelpForm->BackButton, Qt::LeftButton);
    EXPECT_EQ(PageName(*HelpForm), "index.html");
    ASSERT_TRUE(HelpForm->ForwardButton->isEnabled());
    QTest::mouseClick(HelpForm->ForwardButton, Qt::LeftButton);
    EXPECT_EQ(PageName(*HelpForm), "rooms.html");
    ClickLink(*HelpForm, "Contents");
    EXPECT_EQ(PageName(*HelpForm), "index.html");
    ClickLink(*HelpForm, "Rooms and rates");
    // Home returns to the index from rooms.html without using the history.
    QTest::mouseClick(HelpForm->HomeButton, Qt::LeftButton);
    EXPECT_EQ(PageName(*HelpForm), "index.html");

    // A link within the page scrolls to its anchor.
    QScrollBar& Scroll = *HelpForm->WebBrowser1->verticalScrollBar();
    // Starting from the top means any scrolling after the click comes from the anchor.
    Scroll.setValue(0);
    ClickLink(*HelpForm, "To the end");
    // The same file stays loaded; only the fragment changes.
    EXPECT_EQ(Help.Index, HelpForm->Page().toLocalFile().toStdString());
    EXPECT_EQ(HelpForm->Page().fragment(), "end");
    EXPECT_GT(Scroll.value(), Scroll.maximum() / 2);
    // None of these navigations, including the anchor jump, went through the dialog service.
    EXPECT_TRUE(Dialogs->Requests().empty());

    // Closing the window frees it.
    HelpForm->Close();
    // Delivers the posted deferred deletes so the form is gone before the holder is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(HelpForm.Assigned());
}

TEST(HelpViewer, OtherLinksGoToTheirProgramsOrNowhere) {
    THelpFiles Help;
    TScriptedDialogScope Dialogs;
    TFormHolder<THelpViewer> HelpForm;
    HelpForm.Create();
    ASSERT_TRUE(HelpForm->OpenHelp(Q8(Help.Index)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HelpForm.Get()));
    const struct {
        const char* Link;
        std::string Opened;  // what the dialog service was asked to open; empty: nothing
    } Cases[] = {
        {"Support site", "https://www.example.com/support"},
        {"Write to us", "mailto:help@example.com"},
        {"Printed manual", Help.Folder.File("guide/manual.pdf")},
        {"Run a script", ""},
        {"Old downloads", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Link);
        // Cleared for each case, so the counts below refer to this click alone.
        Dialogs->ClearRequests();
        ClickLink(*HelpForm, Case.Link);
        EXPECT_EQ(PageName(*HelpForm), "index.html");
        const std::vector<TDialogRequest> Opened = Dialogs->RequestsOf(TDialogKind::OpenDocument);
        // Any request made by the click must be an OpenDocument; no message or other dialog
        // appears.
        EXPECT_EQ(Dialogs->Requests().size(), Opened.size());
        if (Case.Opened.empty()) {
            EXPECT_TRUE(Opened.empty());
        } else {
            ASSERT_EQ(Opened.size(), 1u);
            // The manual is passed as its local path, while web and mail links are passed as
            // written.
            EXPECT_EQ(Opened[0].Text, Q8(Case.Opened));
        }
    }
    // A page that is not there is told, and the page shown stays.
    Dialogs->ClearRequests();
    ClickLink(*HelpForm, "Old page");
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    EXPECT_EQ(Dialogs->Requests()[0].Kind, TDialogKind::Message);
    // The message names the link as written in the page, not its full path.
    EXPECT_EQ(Dialogs->Requests()[0].Text, "The help page missing.html was not found.");
    EXPECT_EQ(PageName(*HelpForm), "index.html");
    HelpForm.Free();
}

TEST(HelpViewer, AMissingHelpIsToldAndTheWindowStaysHidden) {
    TTempDir Home;
    // HOME points at an empty temporary folder and both XDG variables are cleared, so the help
    // index is looked up under that home's Documents folder.
    TScopedEnvironmentVariable HomeFolder("HOME", Q8(Home.Path()));
    TScopedEnvironmentVariable NoConfig("XDG_CONFIG_HOME", QString());
    TScopedEnvironmentVariable NoDocuments("XDG_DOCUMENTS_DIR", QString());
    TScriptedDialogScope Dialogs;
    TFormHolder<THelpViewer> HelpForm;
    HelpForm.Create();
    const QString Index = HelpForm->HelpIndexFile();
    EXPECT_EQ(Index, Q8(Home.File("Documents/Quorvane/DOCUMENTATION/index.html")));
    // With no argument, OpenHelp uses HelpIndexFile, which does not exist yet.
    EXPECT_FALSE(HelpForm->OpenHelp());
    EXPECT_FALSE(HelpForm->isVisible());
    ASSERT_EQ(Dialogs->Requests().size(), 1u);
    EXPECT_EQ(Dialogs->Requests()[0].Text, "Help Center is not installed!");
    HelpForm.Free();

    // Once the help is installed there, the same call shows it.
    QDir().mkpath(QFileInfo(Index).path());
    WriteWholeFile(S(Index), "<html><body><h1>Help Center</h1></body></html>");
    // A new form is created because the previous one was freed.
    HelpForm.Create();
    EXPECT_TRUE(HelpForm->OpenHelp());
    EXPECT_TRUE(HelpForm->isVisible());
    // Still one request: this successful open asked for nothing.
    EXPECT_EQ(Dialogs->Requests().size(), 1u);
    HelpForm.Free();
}
