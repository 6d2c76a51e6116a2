// Writes the binary seeds of the fuzz targets into the folder given (fuzz/corpus): small valid
// inputs made by the engine itself, and the damaged forms earlier faults came from (pages too
// small, page counts that overflow, a BLOB value starting past its stream, a block count no
// stream can hold). The text seeds (SQL, filters) are kept by hand.
//   make_seeds fuzz/corpus

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "engine/components/database.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "fuzz/fuzz_engine.h"

namespace {

std::string Corpus;

void Save(const std::string& Target, const std::string& Name, const std::string& Bytes) {
    std::filesystem::create_directories(Corpus + "/" + Target);
    std::ofstream Out(Corpus + "/" + Target + "/" + Name, std::ios::binary);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string Text(size_t Size) {
    std::string Out;
    const char* Words[] = {"room ", "guest ", "night ", "paid ", "Cedar ", "1234 "};
    for (size_t i = 0; Out.size() < Size; ++i) Out += Words[(i * 7 + i / 3) % 6];
    Out.resize(Size);
    return Out;
}

// A value of Size bytes in blocks of BlockSize: the descriptor, then the stream.
std::string BlobSeed(TSKNCompressionAlgorithm Algorithm, uint8_t Mode, int32_t BlockSize,
                     size_t Size, TSKNBLOBDescriptor* Stored = nullptr) {
    TSKNMemoryStream Stream;
    TSKNBLOBDescriptor D;
    D.CompressionAlgorithm = Algorithm;
    D.CompressionMode = Mode;
    D.BlockSize = BlockSize;
    {
        TSKNCompressedBLOBStream Value(Stream, D, true, false);
        const std::string Data = Text(Size);
        Value.Write(Data.data(), static_cast<int32_t>(Data.size()));
        D = Value.BLOBDescriptor();
    }
    if (Stored) *Stored = D;
    std::string Bytes(TSKNBLOBDescriptor::StoredSize, '\0');
    D.Encode(Bytes.data());
    Bytes.append(reinterpret_cast<const char*>(Stream.Buffer()),
                 static_cast<size_t>(Stream.Size()));
    return Bytes;
}

void BlobSeeds() {
    const std::string T = "fuzz_blob_stream";
    Save(T, "none", BlobSeed(acaNone, 0, 1024, 3000));
    Save(T, "zlib", BlobSeed(acaZLIB, 6, 1024, 3000));
    Save(T, "bzip", BlobSeed(acaBZIP, 1, 1024, 2500));
    Save(T, "ppm", BlobSeed(acaPPM, 1, 1024, 2500));
    Save(T, "zlib_one_block", BlobSeed(acaZLIB, 1, 4096, 100));
    // A start past the end of the stream, once plain and once in repair mode.
    std::string Past = BlobSeed(acaZLIB, 6, 1024, 3000);
    TSKNBLOBDescriptor D = TSKNBLOBDescriptor::Decode(Past.data());
    D.StartPosition = static_cast<int64_t>(Past.size()) * 4;
    D.Encode(Past.data());
    Save(T, "start_past_stream", Past);
    D.Reserved[0] = 1;
    D.Encode(Past.data());
    Save(T, "start_past_stream_repair", Past);
    // Block and value sizes no stream can hold.
    std::string Huge = BlobSeed(acaPPM, 1, 1024, 2500);
    D = TSKNBLOBDescriptor::Decode(Huge.data());
    D.NumBlocks = INT64_MAX / 2;
    D.UncompressedSize = INT64_MAX - 5;
    D.Encode(Huge.data());
    Save(T, "counts_overflow", Huge);
    // Cut and extended after reading (the second reserved byte asks for it).
    std::string Cut = BlobSeed(acaBZIP, 1, 1024, 2500);
    D = TSKNBLOBDescriptor::Decode(Cut.data());
    D.Reserved[1] = 1;
    D.Encode(Cut.data());
    Save(T, "cut_and_extend", Cut);
}

// Method byte, expected size in three bytes, compressed data.
void CompressedSeed(const std::string& Name, TSKNCompressionAlgorithm Algorithm, uint8_t Mode,
                    const std::string& Data, uint8_t Method) {
    int32_t OutSize = 0;
    TSKNMemoryBlock Out;
    if (!CompressBuffer(Algorithm, Mode, Data.data(), OutSize, Out,
                        static_cast<int32_t>(Data.size())))
        throw std::runtime_error("compression failed for " + Name);
    std::string Bytes(4, '\0');
    Bytes[0] = static_cast<char>(Method);
    const auto Size = static_cast<uint32_t>(Data.size());
    Bytes[1] = static_cast<char>(Size & 0xFF);
    Bytes[2] = static_cast<char>((Size >> 8) & 0xFF);
    Bytes[3] = static_cast<char>((Size >> 16) & 0xFF);
    Bytes.append(static_cast<const char*>(Out.Data()), static_cast<size_t>(OutSize));
    Save("fuzz_ppm", Name, Bytes);
}

void PPMSeeds() {
    CompressedSeed("ppm_mode1", acaPPM, 1, Text(2000), 0);
    CompressedSeed("ppm_mode3", acaPPM, 3, Text(700), 0);
    CompressedSeed("ppm_bytes", acaPPM, 1, std::string("\x00\xff\x01\xfe\x7f\x80", 6), 0);
    CompressedSeed("zlib", acaZLIB, 6, Text(2000), 1);
    CompressedSeed("bzip", acaBZIP, 1, Text(2000), 2);
}

std::string ReadFile(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void Put16(std::string& Bytes, size_t At, uint16_t Value) {
    EncodeFixed16(reinterpret_cast<uint8_t*>(Bytes.data() + At), Value);
}
void Put32(std::string& Bytes, size_t At, uint32_t Value) {
    EncodeFixed32(reinterpret_cast<uint8_t*>(Bytes.data() + At), Value);
}

void DatabaseSeeds() {
    const std::string T = "fuzz_open_database";
    const std::string Name = FuzzScratchFolder() + "/seed.skn";
    std::remove(Name.c_str());
    {
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("SEED");
        Database.SetDatabaseFileName(Name);
        Database.SetPageSize(512);
        Database.SetPageCountInExtent(8);
        Database.CreateDatabase();
        Database.Open();
        const bool Made = FuzzRunSQL(
            "SEED",
            "create table ROOMS (ID integer not null, NAME varchar(20), PRICE money, "
            "NOTE memo, SEEN date, primary key (ID), index ByName (NAME nocase));"
            "insert into ROOMS (ID, NAME, PRICE, NOTE, SEEN) values "
            "(1, 'Cedar', 120.5, 'sea view', '2024-01-31'), (2, 'Aspen', 80, null, null), "
            "(3, 'Birch', null, '" +
                Text(900) +
                "', '2023-12-01');"
                "create table STAYS (ROOM integer, NIGHTS integer);"
                "insert into STAYS (ROOM, NIGHTS) values (1, 3), (2, 1)");
        Database.Close();
        if (!Made) throw std::runtime_error("the seed database was not made");
    }
    const std::string Valid = ReadFile(Name);
    Save(T, "valid", Valid);
    std::string Damaged = Valid;
    Put16(Damaged, 26, 41);  // a page too small for the page structures
    Save(T, "page_size_41", Damaged);
    Damaged = Valid;
    Put16(Damaged, 26, 65535);  // an extent group past 2^31 pages
    Put16(Damaged, 28, 65535);
    Save(T, "extent_overflow", Damaged);
    Damaged = Valid;
    Put32(Damaged, 30, 0x7FFFFFFF);  // a page count that overflows the file
    Save(T, "page_count_overflow", Damaged);
    Damaged = Valid;
    Put32(Damaged, 34, 0x80000000u);
    Save(T, "last_page_lowest", Damaged);
    Save(T, "truncated", Valid.substr(0, Valid.size() / 2));
    // Internal files whose headers claim 2 GiB: the system directory, the table list and a
    // table's metadata (stored size only, or both sizes).
    const size_t PageSize = 512;
    const auto FirstPageOfType = [&](uint16_t Type) {
        for (size_t At = 380; At + PageSize <= Valid.size(); At += PageSize)
            if (DecodeFixed16(reinterpret_cast<const uint8_t*>(Valid.data() + At + 8)) == Type)
                return At;
        throw std::runtime_error("the seed database has no page of that type");
    };
    const struct {
        const char* Name;
        uint16_t Type;
        bool Both;
    } Claims[] = {{"directory_size_2gib", 4, true},
                  {"table_list_size_2gib", 6, true},
                  {"metadata_stored_size_2gib", 8, false}};
    for (const auto& Claim : Claims) {
        Damaged = Valid;
        const size_t Data = FirstPageOfType(Claim.Type) + 40;
        Put32(Damaged, Data + 1, 0x7FFFFFF0);
        if (Claim.Both) Put32(Damaged, Data + 5, 0x7FFFFFF0);
        Save(T, Claim.Name, Damaged);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds CORPUS_FOLDER\n";
        return 2;
    }
    Corpus = argv[1];
    try {
        FuzzEngineUp();
        BlobSeeds();
        PPMSeeds();
        DatabaseSeeds();
    } catch (const std::exception& E) {
        std::cerr << "make_seeds: " << E.what() << '\n';
        return 1;
    }
    return 0;
}
