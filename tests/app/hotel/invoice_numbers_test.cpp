// Invoice numbers taken by two workstations, each with its own connection to one hotel file:
// both work out the same next number, and the one that stores second gets the next free one,
// whether the other stored long before or is still inside its transaction; a number stored as
// another text of the same value, or no number at all, is not kept either.

#include "app/hotel/invoice_numbers.h"

#include <future>
#include <thread>

#include "tests/app/shell/hotel_test_support.h"
#include "tests/engine/components/file_connection.h"

namespace {

// A workstation: its own connection and a query over it.
class TWorkstation {
public:
    TWorkstation(const std::string& Name, const std::string& FileName)
        : FConnection(Name, FileName) {
        FQuery.SetSessionName(Name);
        FQuery.SetDatabaseName(Name);
    }
    ~TWorkstation() { FQuery.Close(); }
    TWorkstation(const TWorkstation&) = delete;
    TWorkstation& operator=(const TWorkstation&) = delete;

    TSKNQuery& Query() { return FQuery; }
    // Stores Wanted for the stay in a transaction of its own; Held runs before the commit.
    std::string Store(int32_t StayID, const std::string& Wanted,
                      const std::function<void()>& Held = {}) {
        std::string Stored;
        RunInTransaction(FConnection.Database(), [&] {
            Stored = StoreInvoiceNumber(FQuery, StayID, Wanted, EncodeDate(2026, 12, 13));
            if (Held) Held();
        });
        return Stored;
    }

private:
    TFileConnection FConnection;
    TSKNQuery FQuery{nullptr};
};

// The engine on the real clock: a workstation meeting the other's lock waits as it would at the
// desk.
class TInvoiceNumbersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApplyProgramFormats();
        CreateDemoDatabase(QString::fromStdString(Path), EncodeDate(2026, 12, 13));
        Front = std::make_unique<TWorkstation>("Front", Path);
        Back = std::make_unique<TWorkstation>("Back", Path);
        ExecuteSQL(Front->Query(), "UPDATE GuestReservations SET InvNo = NULL");
        for (const char* Room : {"12", "14", "20"}) {
            ExecuteSQL(Front->Query(),
                       "INSERT INTO GuestReservations (GuestCode, RoomNumber, Cancelled) VALUES "
                       "('G1', :room, 'False')",
                       {{"room", Room}});
            OpenSQL(Front->Query(), "SELECT MAX(ID) AS Newest FROM GuestReservations");
            Stays.push_back(Front->Query().FieldByName("Newest")->AsInteger());
            Front->Query().Close();
        }
        ASSERT_EQ(Stays.size(), 3u);
    }
    void TearDown() override {
        Back.reset();
        Front.reset();
    }
    std::string StoredOf(TWorkstation& Station, int32_t Stay) {
        return StoredInvoiceNumber(Station.Query(), Stay);
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    const std::string Path = Dir.File("Quorvane.skn");
    std::unique_ptr<TWorkstation> Front;
    std::unique_ptr<TWorkstation> Back;
    std::vector<int32_t> Stays;
};

TEST_F(TInvoiceNumbersTest, TheSecondToStoreANumberGetsTheNextFreeOne) {
    // Both dialogs offer the same number.
    const std::string Offered = NextInvoiceNumber(Front->Query());
    ASSERT_EQ(Offered, "0001");
    ASSERT_EQ(NextInvoiceNumber(Back->Query()), Offered);
    EXPECT_EQ(Back->Store(Stays[0], Offered), "0001");
    EXPECT_EQ(Front->Store(Stays[1], Offered), "0002");
    // Each sees what the other stored.
    EXPECT_EQ(StoredOf(*Back, Stays[1]), "0002");
    EXPECT_EQ(StoredOf(*Front, Stays[0]), "0001");
    EXPECT_EQ(NextInvoiceNumber(Back->Query()), "0003");

    const struct {
        const char* Wanted;
        const char* Stored;
    } Cases[] = {
        {"1", "0003"},     // the value of a number taken, written otherwise
        {"A7", "0003"},    // no number of ours
        {"0002", "0003"},  // taken by the other stay
        {"0009", "0009"},  // free: kept, though it leaves a gap
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(Front->Store(Stays[2], Case.Wanted), Case.Stored) << Case.Wanted;
        EXPECT_EQ(StoredOf(*Back, Stays[2]), Case.Stored) << Case.Wanted;
    }
    // A stay storing the number it holds already keeps it.
    EXPECT_EQ(Back->Store(Stays[0], "0001"), "0001");
}

TEST_F(TInvoiceNumbersTest, ANumberStoredInAnOpenTransactionIsNotGivenTwice) {
    const std::string Offered = NextInvoiceNumber(Front->Query());
    std::promise<void> BackStarted;
    std::future<void> Started = BackStarted.get_future();
    std::future<std::string> BackStored;
    const std::string FrontStored = Front->Store(Stays[0], Offered, [&] {
        // The front workstation holds its transaction while the back one stores the same
        // number on its own thread, and commits only then.
        BackStored = std::async(std::launch::async, [&] {
            BackStarted.set_value();
            return Back->Store(Stays[1], Offered);
        });
        Started.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(FrontStored, "0001");
    EXPECT_EQ(BackStored.get(), "0002");
    EXPECT_EQ(StoredOf(*Front, Stays[1]), "0002");
}

}  // namespace
