// Damaged database files for the tests that open them: a sound bank file (see
// transfer_workload.h) cut short at points of each area or with bytes changed in the database
// header, the crypto header, the lock area and each page (its header and its data, named by
// the page's type), internal files whose headers claim 2 GiB or more than the limit, index
// entries whose keys no longer sort where they stand, an encrypted one opened with a wrong
// password or none. Each case is opened
// by a child process as a user would (a file that asks for repair is repaired), and every
// table is read whole in physical order and along each index; when that fails with an engine
// error the file is repaired and, when the repair succeeds, read again. The child must end
// within ten seconds, without a crash, and with nothing but engine errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TDamagedFile {
    std::string Name;  // what was done, for messages
    std::string Bytes;
    std::string Password;   // the one to open with
    bool MustFail = false;  // no way in: the open must give an engine error (and no repair)
};

// The sound files the damage starts from: Plain (no password) and one encrypted with
// Password, both written into the folder Folder.
struct TSoundBankFiles {
    std::string Plain;
    std::string Encrypted;
    std::string Password = "Night Desk 7";
    static TSoundBankFiles Make(const std::string& Folder);
};

// Every area damaged at a few chosen points, with the first two pages of each kind or every
// page.
std::vector<TDamagedFile> DamagedFileCorpus(const TSoundBankFiles& Sound, bool EveryPage);
// Count more damaged files of 1 to 4 random byte changes each anywhere in the file, with
// every tenth also cut short at a random length.
std::vector<TDamagedFile> RandomlyDamagedFiles(const TSoundBankFiles& Sound, int Count,
                                               uint32_t Seed);

// Writes the case into a folder of its own, opens and reads it in a child process as above and
// answers success when the child ended well within the time; Outcome receives how it went:
// "read", "repaired" (at the open, as the file asked), "repaired and read" (after an engine
// error) or "engine error".
::testing::AssertionResult OpensOrFailsCleanly(const TDamagedFile& Case, std::string& Outcome);
// Runs every case, checks each with OpensOrFailsCleanly and answers how many cases ended in
// each outcome.
std::map<std::string, int> CheckDamagedFiles(const std::vector<TDamagedFile>& Cases);
