// The record of the pages a connection took for transactions not yet committed: what a dead
// connection's file still has taken is given back once, a live connection's file is left, a
// record cut short by a kill ends where it was cut, and a file of another database file of the
// same name goes without giving anything back.

#include "engine/storage/file/taken_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "page_store_fixture.h"
#include "platform/os/os_file.h"

namespace {

class TakenPagesTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        Name = Dir.File("hotel.skn");
    }

    std::vector<std::string> Files() const { return OSOwnFilesStartingWith(Name + "-taken-"); }

    // What CollectDead gives back, in one list.
    std::vector<int32_t> Collect(uint64_t Device = 7, uint64_t Inode = 11) const {
        std::vector<int32_t> Given;
        TSKNTakenPages::CollectDead(Name, Device, Inode, [&](const std::vector<int32_t>& Pages) {
            Given.insert(Given.end(), Pages.begin(), Pages.end());
        });
        return Given;
    }

    std::string Name;
};

}  // namespace

TEST_F(TakenPagesTest, ADeadConnectionsPagesStillTakenAreGivenBackOnce) {
    {
        TSKNTakenPages Taken(Name, 7, 11);
        EXPECT_TRUE(Files().empty()) << "nothing is made before a page is taken";
        for (int32_t PageNo : {5, 9, 12, 40}) Taken.Take(PageNo);
        Taken.Drop({9, 13});  // 13 was never taken
        Taken.Take(9);
        Taken.Drop({40});
        EXPECT_EQ(Taken.TakenCount(), 3u);
        // Alive: its file is left.
        EXPECT_TRUE(Collect().empty());
        EXPECT_EQ(Files().size(), 1u);
    }
    EXPECT_EQ(Files().size(), 1u) << "pages still taken keep the file";
    EXPECT_EQ(Collect(), (std::vector<int32_t>{5, 9, 12}));
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(Collect().empty());
}

TEST_F(TakenPagesTest, AConnectionWithNothingTakenLeavesNothing) {
    {
        TSKNTakenPages Taken(Name, 7, 11);
        Taken.Take(5);
        Taken.Drop({5});
        EXPECT_EQ(ReadWholeFile(Taken.FileName()).size(), size_t{SKNTakenPagesHeadSize})
            << "cut back to its head";
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(TakenPagesTest, AFileOfAnotherDatabaseFileGoesWithoutGivingBack) {
    {
        TSKNTakenPages Taken(Name, 7, 11);
        Taken.Take(5);
    }
    EXPECT_TRUE(Collect(7, 12).empty());
    EXPECT_TRUE(Files().empty());
}

TEST_F(TakenPagesTest, ARecordCutShortOrDamagedEndsTheRecord) {
    std::string File;
    {
        TSKNTakenPages Taken(Name, 7, 11);
        for (int32_t PageNo : {5, 6, 7}) Taken.Take(PageNo);
        File = Taken.FileName();
    }
    const std::string Whole = ReadWholeFile(File);
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<int32_t> Given;
    } Cases[] = {
        {"cut in the last record", Whole.substr(0, Whole.size() - 3), {5, 6}},
        {"the last record damaged", Whole.substr(0, Whole.size() - 1) + "x", {5, 6}},
        {"the second record damaged",
         Whole.substr(0, SKNTakenPagesHeadSize + 12) + "xxxx" +
             Whole.substr(SKNTakenPagesHeadSize + 16),
         {5}},
        {"only a head", Whole.substr(0, SKNTakenPagesHeadSize), {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteWholeFile(File, Case.Bytes);
        EXPECT_EQ(Collect(), Case.Given);
        EXPECT_TRUE(Files().empty());
    }
    // Not a record at all: left as it is.
    WriteWholeFile(File, "SKNJRNL1 and more bytes than a head");
    EXPECT_TRUE(Collect().empty());
    EXPECT_EQ(Files().size(), 1u);
    OSDeleteFile(File);
}

TEST_F(TakenPagesTest, AConnectionOfAnotherProcessIsAliveWhileItHoldsItsFile) {
    TChildProcess Owner([&](TChildProcess& Parent) {
        TSKNTakenPages Taken(Name, 7, 11);
        Taken.Take(21);
        Parent.Send('t');
        Parent.Receive();
    });
    ASSERT_EQ(Owner.Receive(), 't');
    EXPECT_TRUE(Collect().empty());
    Owner.Kill();
    EXPECT_EQ(Collect(), (std::vector<int32_t>{21}));
}
