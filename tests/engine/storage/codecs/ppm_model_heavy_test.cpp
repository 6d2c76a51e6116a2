// Long runs of the PPM compressor: megabytes at every mode, many restarts of an exhausted
// model, and many damaged streams.

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/codecs/ppm_model.h"
#include "ppm_test_support.h"

using Bytes = TPPMBytes;

// Every mode in PPMTestModes must shrink the mixture below a third of its size and decode back to
// the same length and bytes.
TEST(PPMModelHeavy, MegabytesRoundTripAtEveryMode) {
    const Bytes In = PPMTestMixture(600000, 300000, 100000, 2);
    for (const TPPMTestMode& Row : PPMTestModes) {
        SCOPED_TRACE(Row.Mode);
        Bytes Out = PPMTestEncode(In, Row);
        EXPECT_LT(Out.size(), In.size() / 3);
        TPPMDecoded Back = PPMTestDecode(Out, static_cast<int32_t>(In.size()));
        EXPECT_EQ(Back.Length, static_cast<int32_t>(In.size()));
        EXPECT_TRUE(Back.Data == In);
    }
}

TEST(PPMModelHeavy, ManyRestartsAtTheSmallestModes) {
    // 700000 random bytes fill the model memory of modes 1 and 2 several times. Text follows, so
    // the model must keep working after its restarts.
    Bytes In = PPMTestRandom(700000, 8);
    const Bytes Text = PPMTestText(200000);
    In.insert(In.end(), Text.begin(), Text.end());
    for (int Number : {1, 2}) {
        SCOPED_TRACE(Number);
        int64_t Before = PPMRestartCount();
        Bytes Out = PPMTestEncode(In, PPMTestMode(Number));
        int64_t Restarts = PPMRestartCount() - Before;
        EXPECT_GE(Restarts, 3);
        TPPMDecoded Back = PPMTestDecode(Out, static_cast<int32_t>(In.size()));
        // PPMRestartCount is one running total shared by encoder and decoder, so after decoding it
        // has risen by twice the encoder's restarts.
        EXPECT_EQ(PPMRestartCount() - Before, 2 * Restarts);
        EXPECT_TRUE(Back.Data == In);
    }
}

TEST(PPMModelHeavy, DamagedStreamsNeverOverrun) {
    const Bytes In = PPMTestMixture(30000, 10000, 0, 0);
    const int32_t Size = static_cast<int32_t>(In.size());
    // A fixed seed makes the 120 damaged variants the same on every run.
    uint32_t State = 17;
    for (int Number : {1, 2, 4}) {
        SCOPED_TRACE(Number);
        const Bytes Good = PPMTestEncode(In, PPMTestMode(Number));
        for (int Round = 0; Round < 120; ++Round) {
            Bytes Damaged = Good;
            uint32_t Kind = PPMTestNext(State) % 3;
            // At is at least 4, so the Info word stays intact and every damage lands in the coded
            // data.
            size_t At = 4 + PPMTestNext(State) % (Damaged.size() - 4);
            // Kind 0 flips bits of one byte with a mask from 1 to 255, never zero; kind 1 cuts the
            // stream at At; kind 2 overwrites up to 16 bytes.
            if (Kind == 0) {
                Damaged[At] ^= static_cast<uint8_t>(1 + PPMTestNext(State) % 255);
            } else if (Kind == 1) {
                Damaged.resize(At);
            } else {
                for (size_t i = At; i < Damaged.size() && i < At + 16; ++i)
                    Damaged[i] = static_cast<uint8_t>(PPMTestNext(State) >> 24);
            }
            // The results are not checked. Decoding with the full size and with half of it must
            // only return without writing outside the block.
            PPMTestDecode(Damaged, Size);
            PPMTestDecode(Damaged, Size / 2);
        }
    }
}
