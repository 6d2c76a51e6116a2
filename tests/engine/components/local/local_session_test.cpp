/*
 * Tests how local sessions find and share the database objects held in TEngineDatabases, and what
 * they check on the way. MEMORY and TEMP are shared by name and stay put. File objects are shared
 * when paths resolve to the same file and split by session name, ignoring case. The tests also
 * cover password checks, CreateDatabase refusals and transaction state. A file's object leaves the
 * list when its last session disconnects or is freed. Every test builds its sessions through the
 * fixture's Session helper and reads the shared list through Databases.
 */
#include "engine/components/local/local_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/tables/disk_database.h"
#include "engine_databases.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"

namespace {

class LocalSessionTest : public ::testing::Test {
protected:
    // A session of the file (a file database unless the name is MEMORY or TEMP).
    std::unique_ptr<TSKNLocalSession> Session(const std::string& FileName,
                                              const std::string& Password = "",
                                              const std::string& DatabaseName = "Hotel") {
        // Each call makes a new, unconnected session that the caller owns. Setting Twofish here
        // lets a test set another cipher and see a connect replace it with the file's.
        auto Result = std::make_unique<TSKNLocalSession>();
        Result->SetDatabaseName(DatabaseName);
        Result->SetDatabaseFileName(FileName);
        Result->Password()->Password = Password;
        Result->Password()->CryptoAlgorithm = craTwofish_128;
        Result->SetMaxSessionCount(50);
        return Result;
    }
    // An empty file name leaves the database name alone to pick the object, so "MEMORY" and "TEMP"
    // reach the reserved ones.
    std::unique_ptr<TSKNLocalSession> Reserved(const std::string& Name) {
        return Session("", "", Name);
    }
    std::string NewFile(const std::string& Name, const std::string& Password = "") {
        const std::string FileName = Dir.File(Name);
        // The creating session is a temporary that is destroyed at the end of this statement, so
        // the file exists but no file object is left in the list.
        Session(FileName, Password)->CreateDatabase();
        return FileName;
    }
    // The objects of the list other than MEMORY and TEMP.
    int32_t FileObjects() { return Databases.List().Count() - 2; }

    // Per-test folder; File turns a relative name into a path inside it.
    TTempDir Dir;
    // The list always starts with MEMORY at item 0 and TEMP at item 1, which is why FileObjects
    // subtracts 2.
    TEngineDatabases Databases;
};

TEST_F(LocalSessionTest, MemoryAndTempAreSharedByNameAndOutliveTheirSessions) {
    auto A = Reserved("MEMORY");
    auto B = Reserved("MEMORY");
    auto T = Reserved("TEMP");
    A->SetConnected(true);
    B->SetConnected(true);
    T->SetConnected(true);
    EXPECT_EQ(A->DatabaseData(), Databases.Memory());
    EXPECT_EQ(B->DatabaseData(), Databases.Memory());
    EXPECT_EQ(T->DatabaseData(), Databases.Temporary());
    // A reserved database gives session ID 0 and no file connection slots.
    EXPECT_EQ(A->SessionID(), 0);
    EXPECT_EQ(A->GetDBFileConnectionsCount(), 0);
    EXPECT_EQ(Databases.Memory()->SessionList().size(), 2u);

    // Disconnecting takes the session out of the object's session list, but Connected stays true.
    A->SetConnected(false);
    EXPECT_TRUE(A->Connected()) << "the in-memory object stays, and the session may name it";
    EXPECT_EQ(Databases.Memory()->SessionList().size(), 1u);
    A->SetConnected(false);
    EXPECT_EQ(Databases.Memory()->SessionList().size(), 1u) << "a second disconnect does nothing";
    EXPECT_EQ(FileObjects(), 0);
    // Creating a reserved database fails with the same code as creating a file that is already
    // open.
    EXPECT_EQ(CodeOf([&] { Reserved("MEMORY")->CreateDatabase(); }), ecSessionCreateOpenDatabase);
    EXPECT_EQ(CodeOf([&] { Reserved("TEMP")->CreateDatabase(); }), ecSessionCreateOpenDatabase);
}

TEST_F(LocalSessionTest, ALowerCaseMemoryIsAFileDatabase) {
    const std::string FileName = NewFile("memory");
    // Only the exact upper-case names are reserved; "memory" is taken as a file name.
    auto S = Session(FileName, "", "memory");
    S->SetConnected(true);
    EXPECT_NE(S->DatabaseData(), Databases.Memory());
    EXPECT_NE(dynamic_cast<TSKNDiskDatabaseData*>(S->DatabaseData()), nullptr);
    EXPECT_EQ(FileObjects(), 1);
}

TEST_F(LocalSessionTest, SpellingsOfOneFileShareAnObjectAndLetterCaseNamesAnother) {
    const std::string FileName = NewFile("hotel.db");
    // Two more spellings of the same file: a symbolic link, and a path through "sub/.." once that
    // folder exists.
    ASSERT_EQ(symlink(FileName.c_str(), Dir.File("link.db").c_str()), 0);
    std::filesystem::create_directory(Dir.File("sub"));

    auto First = Session(FileName);
    First->SetConnected(true);
    for (const std::string& Spelling : {Dir.File("sub/../hotel.db"), Dir.File("link.db")}) {
        auto Other = Session(Spelling);
        Other->SetConnected(true);
        EXPECT_EQ(Other->DatabaseData(), First->DatabaseData()) << Spelling;
        // Each other session disconnects, so only First stays on the shared object.
        Other->SetConnected(false);
    }
    EXPECT_EQ(FileObjects(), 1);

    // Another letter case is another file: it does not exist, so nothing is shared.
    auto Upper = Session(Dir.File("HOTEL.db"));
    // The upper-case name points at a file that does not exist, so the connect fails.
    EXPECT_NE(CodeOf([&] { Upper->SetConnected(true); }), 0);
    EXPECT_FALSE(Upper->Connected());
    EXPECT_EQ(FileObjects(), 1) << "the failed connect left no object behind";
    // The failed connect did not join First's object either.
    EXPECT_EQ(First->DatabaseData()->SessionList().size(), 1u);
}

TEST_F(LocalSessionTest, EachSessionNameGetsItsOwnObjectIgnoringCase) {
    const std::string FileName = NewFile("shared.db");
    auto A = Session(FileName);
    auto ALower = Session(FileName);
    auto B = Session(FileName);
    A->SetSessionName("Front");
    ALower->SetSessionName("FRONT");
    B->SetSessionName("Back");
    for (auto* S : {A.get(), ALower.get(), B.get()}) {
        // Multi-user sessions of one file each take a connection slot. Three sessions give a count
        // of 3 even though they use two objects.
        S->SetMultiUser(true);
        S->SetConnected(true);
    }
    // "Front" and "FRONT" share an object; "Back" gets a second object over the same file.
    EXPECT_EQ(A->DatabaseData(), ALower->DatabaseData());
    EXPECT_NE(A->DatabaseData(), B->DatabaseData());
    EXPECT_EQ(FileObjects(), 2);
    EXPECT_EQ(A->GetDBFileConnectionsCount(), 3) << "a slot for each multi-user session";
    // Sessions that share an object still get IDs of their own.
    EXPECT_NE(A->SessionID(), ALower->SessionID());
}

TEST_F(LocalSessionTest, PasswordsAreCheckedAndNeverTold) {
    const std::string FileName = NewFile("secret.db", "Night Audit");

    // The first session is checked by the file.
    std::string Message;
    // The first session is checked against the file, so a wrong case gives ecPasswordIncorrect.
    // "ight" appears in both the right and the wrong text, so the message check catches a leak of
    // either.
    EXPECT_EQ(CodeOf([&] { Session(FileName, "night audit")->SetConnected(true); }, &Message),
              ecPasswordIncorrect);
    EXPECT_EQ(Message.find("ight"), std::string::npos) << Message;
    EXPECT_EQ(FileObjects(), 0);

    auto First = Session(FileName, "Night Audit");
    // The cipher asked for is overwritten by the file's Twofish on connect.
    First->Password()->CryptoAlgorithm = craRijndael_256;
    First->SetConnected(true);
    EXPECT_EQ(First->Password()->CryptoAlgorithm, craTwofish_128) << "the file's cipher";

    // Later sessions of the open file compare with the text the file opened with.
    for (const std::string& Wrong :
         {std::string("night audit"), std::string(""), std::string("Night Audit ")}) {
        auto Later = Session(FileName, Wrong);
        // Once the file is open, a mismatch gives a different code, ecSessionPasswordInvalid.
        EXPECT_EQ(CodeOf([&] { Later->SetConnected(true); }, &Message), ecSessionPasswordInvalid)
            << Wrong;
        EXPECT_EQ(Message.find("ight"), std::string::npos) << Message;
        // Disconnecting a session whose connect failed must not disturb the shared object.
        Later->SetConnected(false);
    }
    auto Right = Session(FileName, "Night Audit");
    Right->SetConnected(true);
    EXPECT_EQ(Right->DatabaseData(), First->DatabaseData());
    EXPECT_EQ(First->DatabaseData()->SessionList().size(), 2u);
}

TEST_F(LocalSessionTest, CreatingAnOpenDatabaseChangesNothing) {
    const std::string FileName = NewFile("open.db");
    auto Open = Session(FileName);
    Open->SetConnected(true);
    const std::string Before = ReadWholeFile(FileName);
    // The session is built before "sub" exists. The folder is created before CreateDatabase runs,
    // so the path resolves to the open file.
    auto Again = Session(Dir.File("sub/../open.db"));
    std::filesystem::create_directory(Dir.File("sub"));
    EXPECT_EQ(CodeOf([&] { Again->CreateDatabase(); }), ecSessionCreateOpenDatabase);
    // The refused create left the open file's bytes unchanged.
    EXPECT_EQ(ReadWholeFile(FileName), Before);
    EXPECT_EQ(FileObjects(), 1);
    EXPECT_FALSE(Again->Connected());

    // A creation that fails leaves no object either.
    auto Bad = Session(Dir.File("no-such-folder/x.db"));
    EXPECT_NE(CodeOf([&] { Bad->CreateDatabase(); }), 0);
    EXPECT_FALSE(Bad->Connected());
    EXPECT_EQ(FileObjects(), 1);
}

TEST_F(LocalSessionTest, TransactionsNeedAStart) {
    auto S = Reserved("MEMORY");
    S->SetConnected(true);
    EXPECT_EQ(CodeOf([&] { S->Commit(false); }), ecSessionNotInTransaction);
    EXPECT_EQ(CodeOf([&] { S->Rollback(); }), ecSessionNotInTransaction);
    S->StartTransaction();
    S->Rollback();
    EXPECT_FALSE(S->InTransaction());
    // Rollback ended the transaction, so a later Commit is refused again.
    EXPECT_EQ(CodeOf([&] { S->Commit(true); }), ecSessionNotInTransaction);
    S->StartTransaction();
    S->Commit(true);
    EXPECT_FALSE(S->InTransaction());
}

TEST_F(LocalSessionTest, TheLastDisconnectTakesTheFileOutAndTheNextConnectOpensItAfresh) {
    const std::string FileName = NewFile("cycle.db");
    // The second round shows that a file taken out of the list opens again from scratch.
    for (int Round = 0; Round < 2; ++Round) {
        auto A = Session(FileName);
        auto B = Session(FileName);
        A->SetConnected(true);
        B->SetConnected(true);
        auto* Disk = dynamic_cast<TSKNDiskDatabaseData*>(A->DatabaseData());
        ASSERT_NE(Disk, nullptr);
        EXPECT_TRUE(Disk->IsOpened());
        TStringList Tables;
        A->GetTablesList(Tables);
        EXPECT_EQ(Tables.Count(), 0);
        A->SetConnected(false);
        // Unlike a MEMORY session, a file session reads as disconnected once it leaves.
        EXPECT_FALSE(A->Connected()) << "a file's object is not kept by a session that left it";
        EXPECT_EQ(FileObjects(), 1);
        B->SetConnected(false);
        EXPECT_EQ(FileObjects(), 0);
        ASSERT_EQ(Databases.List().Count(), 2);
        EXPECT_EQ(Databases.List().Items(0), Databases.Memory());
        EXPECT_EQ(Databases.List().Items(1), Databases.Temporary());
    }
    // A session freed while connected lets go of its file too.
    Session(FileName)->SetConnected(true);
    EXPECT_EQ(FileObjects(), 0);
}

TEST_F(LocalSessionTest, SessionsConnectingAtOnceShareOneObject) {
    const std::string FileName = NewFile("busy.db");
    std::atomic<int> Failures{0};
    std::vector<std::thread> Threads;
    auto Anchor = Session(FileName);
    // Anchor keeps the object in the list, so every thread's connect should find that same object.
    Anchor->SetConnected(true);
    for (int t = 0; t < 6; ++t)
        Threads.emplace_back([&] {
            // 6 threads × 40 connect/disconnect pairs. Each mismatch between a thread's object and
            // Anchor's adds to Failures.
            for (int i = 0; i < 40; ++i) {
                auto S = Session(FileName);
                S->SetConnected(true);
                if (S->DatabaseData() != Anchor->DatabaseData()) ++Failures;
                S->SetConnected(false);
            }
        });
    for (auto& Thread : Threads) Thread.join();
    EXPECT_EQ(Failures.load(), 0);
    EXPECT_EQ(FileObjects(), 1);
    Anchor->SetConnected(false);
    // The threads' disconnects left Anchor as the last session, so this disconnect empties the
    // list of file objects.
    EXPECT_EQ(FileObjects(), 0);
}

}  // namespace
