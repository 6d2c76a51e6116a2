// The demo database the window tests' first starts find copied in place (TDemoDatabaseCopies) is
// the one the program makes there on that day: every row of every table, and the letters.

#include <QDir>
#include <QDirIterator>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/db/string_list.h"
#include "tests/app/shell/program_test_support.h"

namespace {

using TCopiedContents = std::vector<std::pair<std::string, TShownRows>>;

class TDemoDatabaseCopyTest : public TProgramFoldersTest {
protected:
    // The rows of each table of the database at the default place, and each letter's bytes.
    TCopiedContents PlacedContents() {
        TCopiedContents Contents;
        {
            TSKNDatabase Placed(nullptr);
            Placed.SetDatabaseName("Placed");
            Placed.SetDatabaseFileName(PlacedFile.toStdString());
            Placed.Open();
            TStringList Tables;
            Placed.GetTablesList(Tables);
            TSKNQuery Query(nullptr);
            Query.SetDatabaseName("Placed");
            for (int i = 0; i < Tables.Count(); ++i) {
                OpenSQL(Query, "SELECT * FROM [" + Tables.Strings(i) + "]");
                Contents.emplace_back(Tables.Strings(i), ShownRows(Query));
                Query.Close();
            }
            Placed.Close();
        }
        QDirIterator Letters(PlacedFolder + "/Letters", QDir::Files);
        while (Letters.hasNext()) {
            const QString Letter = Letters.next();
            Contents.emplace_back(Letter.toStdString(),
                                  TShownRows{ReadWholeFile(Letter.toStdString())});
        }
        std::sort(Contents.begin(), Contents.end());
        return Contents;
    }

    const QString PlacedFolder = Docs() + "/Quorvane/Database";
    const QString PlacedFile = PlacedFolder + "/Quorvane.skn";
};

TEST_F(TDemoDatabaseCopyTest, IsTheDatabaseTheProgramMakesThereOnTheDay) {
    for (const TDateTime Day : {Today, EncodeDate(2027, 2, 1), Today}) {
        Clock.SetLocalDateTime(Day + 0.5);
        // The first placing of a day may make its copy; the second comes from the copy.
        ASSERT_TRUE(TDemoDatabaseCopies::Place());
        ASSERT_TRUE(QDir(PlacedFolder).removeRecursively());
        ASSERT_TRUE(TDemoDatabaseCopies::Place());
        const TCopiedContents Copied = PlacedContents();
        ASSERT_TRUE(QDir(PlacedFolder).removeRecursively());
        CreateDemoDatabase(PlacedFile, Day);
        EXPECT_EQ(Copied, PlacedContents());
        ASSERT_TRUE(QDir(PlacedFolder).removeRecursively());
    }
}

// A start that is not a first one (settings.ini written) or that finds a database at the default
// place gets nothing placed.
TEST_F(TDemoDatabaseCopyTest, NothingIsPlacedUnlessItIsAFirstStart) {
    QDir().mkpath(PlacedFolder);
    WriteWholeFile(PlacedFile.toStdString(), "the hotel's own");
    EXPECT_FALSE(TDemoDatabaseCopies::Place());
    EXPECT_EQ(ReadWholeFile(PlacedFile.toStdString()), "the hotel's own");
    ASSERT_TRUE(QDir(PlacedFolder).removeRecursively());
    WriteWholeFile(SettingsFilePath().toStdString(), "");
    EXPECT_FALSE(TDemoDatabaseCopies::Place());
    EXPECT_FALSE(QFileInfo::exists(PlacedFolder));
}

}  // namespace
