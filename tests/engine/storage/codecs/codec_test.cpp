/*
 * Tests the codec layer around TProtection, whose objects link into a chain so that each coding
 * hook passes down through the links. It also covers text formats chosen by number, with Base64 as
 * default, plus reference counting, stream and file coding with progress reports, and small byte
 * primitives. TAddCodec is the probe codec: it logs each hook call and applies a reversible byte
 * shift. CodeBuffer, CodeStream, CodeFile and CodeString all drive the sequence start, chunks,
 * finish. Several tests change global state, such as the format registry and the progress hook,
 * and restore it before they end.
 */
#include "engine/storage/codecs/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec_test_helpers.h"
#include "engine/storage/core/streams.h"
#include "error_text.h"
#include "reference_crypto.h"
#include "temp_dir.h"

namespace {

// A codec that adds a fixed value to every byte on encoding and subtracts it on decoding; it
// records the hook calls it sees, so tests can follow the chain.
class TAddCodec : public TProtection {
public:
    // If Freed is given, it is set when the object is destroyed, so a test can see when the last
    // reference goes.
    explicit TAddCodec(uint8_t Delta, TProtection* AProtection = nullptr, bool* Freed = nullptr)
        : TProtection(AProtection), FDelta(Delta), FFreed(Freed) {}
    ~TAddCodec() override {
        if (FFreed != nullptr) *FFreed = true;
    }
    // The log gains S for start, C for each chunk and F for finish, so tests can check the call
    // order and the chunk count.
    void CodeStart(TPAction Action) override {
        Log += "S";
        TProtection::CodeStart(Action);
    }
    void CodeFinish(TPAction Action) override {
        Log += "F";
        TProtection::CodeFinish(Action);
    }
    // Decoding undoes this codec's own shift before passing the data on, while encoding passes it
    // on first and shifts afterwards. The steps nest, so an outer codec of +1 around an inner one
    // of +10 turns abc into abc plus 11, and decoding restores it. paCalc only records what
    // reaches this link.
    void CodeChunk(uint8_t* Buffer, int32_t Size, TPAction Action) override {
        Log += "C";
        // Throws after logging C, so a test can check that CodeFinish still runs after a failed
        // chunk.
        if (FailChunk) throw Exception("chunk failed");
        if (Action == TPAction::paDecode) {
            for (int32_t i = 0; i < Size; ++i) Buffer[i] = static_cast<uint8_t>(Buffer[i] - FDelta);
            TProtection::CodeChunk(Buffer, Size, Action);
        } else {
            TProtection::CodeChunk(Buffer, Size, Action);
            if (Action == TPAction::paEncode)
                for (int32_t i = 0; i < Size; ++i)
                    Buffer[i] = static_cast<uint8_t>(Buffer[i] + FDelta);
            if (Action == TPAction::paCalc)
                Seen += std::string(reinterpret_cast<char*>(Buffer), Size);
        }
    }

    std::string Log;
    std::string Seen;
    bool FailChunk = false;

private:
    uint8_t FDelta;
    bool* FFreed;
};

// Adds Delta to each byte modulo 256, matching what TAddCodec writes.
std::string Added(std::string S, int Delta) {
    for (char& c : S) c = static_cast<char>(static_cast<uint8_t>(c) + Delta);
    return S;
}

// A hexadecimal format with an alphabet, to run the hexadecimal coder that the engine's own
// hexadecimal formats cannot reach without one.
class TTestHexFormat : public TStringFormat_HEX {
public:
    // A number that none of the built-in formats in NamesNumbersAndClassNames uses. The lowercase
    // alphabet from CharTable is what the hex coder needs here.
    int32_t Format() const override { return 9016; }
    const char* ClassName() const override { return "TTestFormat_Hexdigits"; }
    const char* CharTable() const override { return "0123456789abcdef"; }
};
const TTestHexFormat TestHexFormat;

// Claims 4196, the MIME Base 64 number, so that registering it replaces the default. It overrides
// no coding, so it copies input to output.
class TTestBase64Replacement : public TStringFormat {
public:
    int32_t Format() const override { return 4196; }
    const char* ClassName() const override { return "TTestFormat_Replacement"; }
};
const TTestBase64Replacement TestBase64Replacement;

}  // namespace

TEST(Base64, EncodesAndDecodesTheClassicExamples) {
    struct {
        std::string Bytes, Text;
    } Cases[] = {{"Man", "TWFu"},
                 {"Ma", "TWE="},
                 {"M", "TQ=="},
                 {"", ""},
                 {"Many hands", "TWFueSBoYW5kcw=="}};
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatBytes(C.Bytes), C.Text);
        EXPECT_EQ(FormatBytes(C.Bytes, 4196), C.Text);
        // Without a number, ParseFormatted uses the same default format, 4196, as FormatBytes.
        EXPECT_EQ(ParseFormatted(C.Text), C.Bytes);
    }
    EXPECT_EQ(DefaultStringFormatNumber(), 4196);
    // -1 looks up the default format.
    EXPECT_EQ(FindStringFormat(-1), &StringFormatClass<TStringFormat_MIME64>());
}

TEST(Base64, DecodingCompletesShortGroupsAndSkipsForeignCharacters) {
    const TStringFormat_MIME64& B = StringFormatClass<TStringFormat_MIME64>();
    // The short group TQ is completed with padding and gives one byte.
    EXPECT_EQ(B.ToStr("TQ", 2), "M") << "completed with \"=\"";
    EXPECT_EQ(B.ToStr("TW\nFu", -1), "Man") << "a line break is skipped; -1 reads to the zero byte";
    // Padding ends one group and decoding continues with the next.
    EXPECT_EQ(B.ToStr("TQ==TWFu", 8), std::string("M") + "Man");
    EXPECT_EQ(B.ToStr("====", 4), "") << "a group of padding alone gives nothing";
}

TEST(Base64, RoundTripsAtEveryLength) {
    for (size_t Len = 0; Len <= 70; ++Len) {
        std::string Bytes = Pattern(Len, static_cast<unsigned>(Len));
        std::string Text = FormatBytes(Bytes);
        // Four characters per started group of three bytes, e.g. 4 bytes give 8 characters.
        EXPECT_EQ(Text.size(), 4 * ((Len + 2) / 3)) << Len;
        EXPECT_EQ(ParseFormatted(Text), Bytes) << Len;
    }
}

TEST(Base64, EqualsTheReferenceAtEveryLength) {
    QUORVANE_SKIP_WITHOUT_OPENSSL();
    for (size_t Len = 0; Len <= 70; ++Len) {
        std::string Bytes = Pattern(Len, static_cast<unsigned>(Len));
        EXPECT_EQ(FormatBytes(Bytes), OpenSSLBase64(Bytes)) << Len;
    }
}

TEST(StringFormats, RefuseWhatTheyCannotDo) {
    struct {
        int32_t Format;
        std::string Message;
    } Cases[] = {{16, "Not Implemented 2"},
                 {1016, "Not implemented 3"},
                 {21845, "Not implemented 5"},
                 {22616, "Not implemented 6"},
                 {77, "String Format \"77\" not exists."}};
    for (const auto& C : Cases) {
        // Each number must fail the same way in both directions, and 77 is not registered at all.
        EXPECT_EQ(MessageOf([&] { FormatBytes("abc", C.Format); }), C.Message) << C.Format;
        EXPECT_EQ(MessageOf([&] { ParseFormatted("abc", C.Format); }), C.Message) << C.Format;
    }
    try {
        FormatBytes("abc", 77);
        FAIL();
    } catch (const EStringFormat& E) {
        EXPECT_STREQ(E.ClassName(), "EStringFormat");
    }
    EXPECT_EQ(MessageOf([] { ParseFormatted("TQ=*", 4196); }),
              "Input is not an valid MIME Base 64 Format.");
    // A line break placed before the padding is rejected.
    EXPECT_EQ(MessageOf([] { ParseFormatted("TQ\n==", 4196); }),
              "Input is not an valid MIME Base 64 Format.");
}

TEST(StringFormats, EmptyInputFormatZeroAndTheCopyFormat) {
    // An empty input returns before any lookup, so the unregistered 77 raises nothing. Format 0
    // and a null pointer also give empty text.
    EXPECT_EQ(FormatBytes("", 77), "") << "no data: no format is looked up";
    EXPECT_EQ(FormatBytes("abc", 0), "");
    EXPECT_EQ(FormatBytes(nullptr, 5, 4196), "");
    std::string Raw("a\0b", 3);
    EXPECT_EQ(FormatBytes(Raw, 1), Raw);
    EXPECT_EQ(ParseFormatted(Raw, 1), Raw);
    // Length -1 reads up to the first zero byte, here giving 3 bytes.
    EXPECT_EQ(FormatBytes("abc\0def", -1, 1), "abc") << "length -1 stops at the zero byte";
}

TEST(StringFormats, NamesNumbersAndClassNames) {
    struct {
        TStringFormatClass Class;
        int32_t Format;
        std::string Name, ShortName;
    } Cases[] = {
        {&StringFormatClass<TStringFormat>(), 1, "copy Input to Output", "TStringFormat"},
        {&StringFormatClass<TStringFormat_HEX>(), 16, "Hexadecimal", "HEX"},
        {&StringFormatClass<TStringFormat_HEXL>(), 1016, "Hexadecimal lowercase", "HEXL"},
        {&StringFormatClass<TStringFormat_MIME64>(), 4196, "MIME Base 64", "MIME64"},
        {&StringFormatClass<TStringFormat_UU>(), 21845, "UU Coding", "UU"},
        {&StringFormatClass<TStringFormat_XX>(), 22616, "XX Coding", "XX"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(C.Class->Format(), C.Format);
        EXPECT_EQ(C.Class->Name(), C.Name);
        EXPECT_EQ(StringFormatClassName(C.Class), C.ShortName);
        EXPECT_EQ(FindStringFormat(C.Format), C.Class);
    }
    // Its Name() falls back to the ClassName text after the underscore.
    EXPECT_EQ(TestBase64Replacement.Name(), "Replacement") << "a format that does not name itself";
    EXPECT_EQ(std::string(StringFormatClass<TStringFormat_MIME64>().CharTable()),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

TEST(StringFormats, RegisteringTheSameNumberReplacesTheEntry) {
    // Registering by number replaces the existing entry. MIME64 is put back at the end so later
    // tests see the usual default.
    RegisterStringFormatClasses({&TestBase64Replacement, &TestHexFormat});
    EXPECT_EQ(FindStringFormat(4196), &TestBase64Replacement);
    EXPECT_EQ(FormatBytes("Man"), "Man") << "the default now copies";
    EXPECT_EQ(FormatBytes("\x01\xAB", 2, 9016), "01ab");
    EXPECT_EQ(ParseFormatted("01ab", 9016), "\x01\xAB");
    // The test alphabet is lowercase, so an uppercase B is rejected.
    EXPECT_EQ(MessageOf([] { ParseFormatted("01aB", 9016); }),
              "Input is not an valid Hexadecimal Format.");
    RegisterStringFormatClasses({&StringFormatClass<TStringFormat_MIME64>()});
    EXPECT_EQ(FindStringFormat(4196), &StringFormatClass<TStringFormat_MIME64>());
    EXPECT_EQ(FormatBytes("Man"), "TWFu");
}

TEST(Protection, AChainNeverClosesIntoALoop) {
    TAddCodec A(1), B(2), C(3);
    // SetProtection refuses a link to the object itself or to any object whose chain leads back. A
    // refused link keeps the old one and raises EProtection.
    A.SetProtection(&B);
    EXPECT_EQ(MessageOf([&] { B.SetProtection(&A); }),
              "Circular Protection detected, Protection Object is invalid.");
    EXPECT_EQ(MessageOf([&] { A.SetProtection(&A); }),
              "Circular Protection detected, Protection Object is invalid.");
    B.SetProtection(&C);
    EXPECT_EQ(MessageOf([&] { C.SetProtection(&A); }),
              "Circular Protection detected, Protection Object is invalid.");
    EXPECT_EQ(B.Protection(), &C);
    EXPECT_EQ(C.Protection(), nullptr) << "a refused link leaves the old one";
    try {
        C.SetProtection(&A);
        ADD_FAILURE() << "nothing was raised";
    } catch (const EProtection& E) {
        EXPECT_STREQ(E.ClassName(), "EProtection");
    }
    A.SetProtection(&B) /* the same object again does nothing */;
    // Linking the same object again does not add a reference; each link counts once in the
    // target's RefCount.
    EXPECT_EQ(B.RefCount(), 1);
    // Unlinking drops the counts to 0.
    A.SetProtection(nullptr);
    B.SetProtection(nullptr);
    EXPECT_EQ(B.RefCount(), 0);
    EXPECT_EQ(C.RefCount(), 0);
}

TEST(Protection, CountedCodecsLiveAsLongAsTheirReferences) {
    // A null object gives a count of 0 both ways.
    EXPECT_EQ(TProtection::AddRef(nullptr), 0);
    EXPECT_EQ(TProtection::Release(nullptr), 0);
    bool Freed = false;
    {
        TAddCodec Outer(1);
        {
            // MakeProtection returns a reference holding one count, and the link from Outer adds a
            // second. When Inner goes out of scope only the chain's count remains, and destroying
            // Outer releases it and frees the codec.
            TProtectionRef<TAddCodec> Inner =
                MakeProtection<TAddCodec>(uint8_t(2), nullptr, &Freed);
            EXPECT_EQ(Inner->RefCount(), 1);
            Outer.SetProtection(Inner.Get());
            EXPECT_EQ(Inner->RefCount(), 2);
            EXPECT_EQ(TProtection::AddRef(Inner.Get()), 3);
            EXPECT_EQ(TProtection::Release(Inner.Get()), 2);
        }
        EXPECT_FALSE(Freed) << "the chain still holds it";
        EXPECT_EQ(Outer.Protection()->RefCount(), 1);
    }
    EXPECT_TRUE(Freed) << "freed with the last reference";
}

TEST(Protection, CodeBufferRunsTheChainInOrder) {
    TAddCodec Inner(10), Outer(1);
    Outer.SetProtection(&Inner);
    std::string Data = "abc";
    // CodeBuffer returns the number of bytes coded.
    EXPECT_EQ(Outer.CodeBuffer(Data.data(), 3, TPAction::paEncode), 3);
    EXPECT_EQ(Data, Added("abc", 11));
    EXPECT_EQ(Outer.Log, "SCF");
    EXPECT_EQ(Inner.Log, "SCF");
    Outer.CodeBuffer(Data.data(), 3, TPAction::paDecode);
    EXPECT_EQ(Data, "abc");
    Outer.SetProtection(nullptr);
}

TEST(Protection, CodeBufferFinishesEvenWhenAChunkFails) {
    TAddCodec Codec(1);
    Codec.FailChunk = true;
    std::string Data = "abc";
    EXPECT_EQ(MessageOf([&] { Codec.CodeBuffer(Data.data(), 3, TPAction::paEncode); }),
              "chunk failed");
    // The chunk's exception propagates, yet CodeFinish has still run, as the final F shows.
    EXPECT_EQ(Codec.Log, "SCF");
    // The base Identity is not implemented and raises the message shown.
    EXPECT_EQ(MessageOf([] { TAddCodec(1).Identity(); }), "Not implemented 13");
}

TEST(Protection, CodeStreamInPlaceIntoAnotherStreamAndForCalc) {
    std::string Data = Pattern(10000);
    std::vector<std::pair<int64_t, int64_t>> Reports;
    // The global progress hook gets (position, total) at the start and after each chunk, then (0,
    // 0) at the end. It is cleared afterwards so other tests report nothing.
    ProgressHook() = [&](TProtection*, int64_t Position, int64_t Total) {
        Reports.push_back({Position, Total});
    };
    {
        TSKNMemoryStream S;
        S.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
        TAddCodec Codec(5);
        // With no destination and size -1 the whole stream is coded in place in chunks of at most
        // 4096 bytes: 10000 = 4096 + 4096 + 1808.
        Codec.CodeStream(&S, nullptr, -1, TPAction::paEncode);
        std::string Out(Data.size(), '\0');
        S.SetPosition(0);
        S.ReadBuffer(Out.data(), static_cast<int32_t>(Out.size()));
        EXPECT_TRUE(Out == Added(Data, 5));
        EXPECT_EQ(S.Size(), static_cast<int64_t>(Data.size()));
        EXPECT_EQ(Codec.Log, "SCCCF") << "three pieces of at most 4096 bytes";
    }
    ProgressHook() = nullptr;
    std::vector<std::pair<int64_t, int64_t>> Expected = {
        {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
    EXPECT_EQ(Reports, Expected);
    {
        TSKNMemoryStream Source, Dest;
        Source.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
        Source.SetPosition(100);
        Dest.WriteBuffer("xy", 2);
        TAddCodec Codec(5);
        // Codes 50 bytes from Source's position 100 and writes them at Dest's position after xy,
        // giving 52 bytes.
        Codec.CodeStream(&Source, &Dest, 50, TPAction::paEncode);
        EXPECT_EQ(Dest.Size(), 52);
        std::string Out(52, '\0');
        Dest.SetPosition(0);
        Dest.ReadBuffer(Out.data(), 52);
        EXPECT_EQ(Out, "xy" + Added(Data.substr(100, 50), 5)) << "from Source's position to Dest's";
    }
    {
        TSKNMemoryStream S;
        S.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
        TAddCodec Codec(5);
        S.SetPosition(0);
        // The size asked for is larger than the stream, so calculating reads only up to the end
        // and writes nothing back.
        Codec.CodeStream(&S, nullptr, 20000, TPAction::paCalc);
        EXPECT_TRUE(Codec.Seen == Data) << "a calculation stops when the stream ends";
        std::string Out(Data.size(), '\0');
        S.SetPosition(0);
        S.ReadBuffer(Out.data(), static_cast<int32_t>(Out.size()));
        EXPECT_TRUE(Out == Data) << "and writes nothing";
    }
}

TEST(Protection, CodeFileInPlaceAndIntoAnotherFile) {
    TTempDir Dir;
    std::string Data = Pattern(5000);
    WriteWholeFile(Dir.File("a.bin"), Data);
    WriteWholeFile(Dir.File("b.bin"), std::string(9000, 'z'));
    TAddCodec Codec(3);
    // The 9000-byte destination ends up 5000 bytes long, and the source is left unchanged.
    Codec.CodeFile(Dir.File("a.bin"), Dir.File("b.bin"), TPAction::paEncode);
    EXPECT_TRUE(ReadWholeFile(Dir.File("b.bin")) == Added(Data, 3))
        << "the old, longer destination is replaced";
    EXPECT_TRUE(ReadWholeFile(Dir.File("a.bin")) == Data);
    Codec.CodeFile(Dir.File("b.bin"), "", TPAction::paDecode);
    EXPECT_TRUE(ReadWholeFile(Dir.File("b.bin")) == Data) << "a blank destination codes in place";
    // A path that resolves to the same file is coded in place, like a blank destination.
    Codec.CodeFile(Dir.File("b.bin"), Dir.Path() + "/./b.bin", TPAction::paEncode);
    EXPECT_TRUE(ReadWholeFile(Dir.File("b.bin")) == Added(Data, 3))
        << "another name of the same file";
    // On a case-sensitive file system a name that differs in case is another file.
    Codec.CodeFile(Dir.File("a.bin"), Dir.File("A.BIN"), TPAction::paEncode);
    EXPECT_TRUE(ReadWholeFile(Dir.File("A.BIN")) == Added(Data, 3));
    EXPECT_TRUE(ReadWholeFile(Dir.File("a.bin")) == Data);
    TAddCodec Calc(1);
    // A calculation sees every byte of the source but writes no destination file.
    Calc.CodeFile(Dir.File("a.bin"), Dir.File("c.bin"), TPAction::paCalc);
    EXPECT_TRUE(Calc.Seen == Data);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("c.bin"))) << "a calculation creates no file";
    EXPECT_TRUE(ReadWholeFile(Dir.File("a.bin")) == Data);
}

TEST(Protection, CodeStringWritesTextAndReadsItBack) {
    TAddCodec Codec(1);
    EXPECT_EQ(Codec.CodeString("", TPAction::paEncode), "");
    // Encoding shifts Lal to Mbm and then formats it as Base64, giving TWJt. Format 1 returns the
    // shifted bytes as they are.
    std::string Text = Codec.CodeString("Lal", TPAction::paEncode);
    EXPECT_EQ(Text, "TWJt") << "Mbm in Base64";
    EXPECT_EQ(Codec.CodeString(Text, TPAction::paDecode), "Lal");
    EXPECT_EQ(Codec.CodeString("Lal", TPAction::paEncode, 1), "Mbm");
    EXPECT_EQ(MessageOf([&] { Codec.CodeString("T*", TPAction::paDecode); }),
              "Input is not an valid MIME Base 64 Format.");
}

TEST(Primitives, RotationsSwapsXorAndCompare) {
    // Rotating 0x80000001 left by 1 carries the top bit round to bit 0, giving 0x00000003.
    EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(RotateRight32(0x00000003u, 1), 0x80000001u);
    EXPECT_EQ(RotateLeft32(0x12345678u, 8), 0x34567812u);
    EXPECT_EQ(SwapInt32(0x12345678u), 0x78563412u);
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 4}, d[4];
    XORBuffers(a, b, 4, d);
    EXPECT_EQ(std::memcmp(d, "\x00\x00\x0A\x00", 4), 0);
    // The destination may be one of the inputs.
    XORBuffers(a, b, 4, a);
    EXPECT_EQ(a[2], 10);
    uint8_t c[4] = {1, 2, 3, 4};
    std::memcpy(a, c, 4);
    // The result is the difference of the first pair of bytes that differ, here at index 2: 3 - 9
    // = -6.
    EXPECT_EQ(CompareBuffers(a, b, 4), 3 - 9);
    EXPECT_EQ(CompareBuffers(b, a, 4), 9 - 3);
    EXPECT_EQ(CompareBuffers(a, a, 4), 0);
    TAddCodec Codec(1);
    // Null fails the check. The copy format fails it for TStringFormat_HEX, while the MIME64
    // format passes it.
    EXPECT_TRUE(IsValidObject<TProtection>(&Codec));
    EXPECT_FALSE(IsValidObject<TProtection>(static_cast<TProtection*>(nullptr)));
    EXPECT_FALSE(IsValidObject<TStringFormat_HEX>(&StringFormatClass<TStringFormat>()));
    EXPECT_TRUE(IsValidObject<TStringFormat_HEX>(
        static_cast<TStringFormatClass>(&StringFormatClass<TStringFormat_MIME64>())));
}

TEST(SecureBytes, WipesAndZeroesOnResize) {
    // New storage is zeroed. Resize to 4 leaves byte 3 at 0 even though it held 7, and Clear
    // releases the storage so Data is null.
    TSecureBytes Bytes(8);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Bytes[i], 0);
    Bytes[3] = 7;
    Bytes.Resize(4);
    EXPECT_EQ(Bytes.Size(), 4u);
    EXPECT_EQ(Bytes[3], 0);
    Bytes.Clear();
    EXPECT_EQ(Bytes.Data(), nullptr);
}
