// A database password and the block cipher it is used with, as the cursor, the database
// objects and the page store pass it along. The cipher's value is stored in the crypto header
// and in every encrypted page's header, so the numbers never change. The text is wiped
// whenever the record lets go of it.
#pragma once

#include <cstdint>
#include <string>

// The block ciphers a database file can be encrypted with.
enum TSKNCryptoAlgorithm : uint8_t {
    craRijndael_128 = 0,
    craRijndael_256 = 1,
    craDES_Single = 2,
    craDES_Triple = 3,
    craBlowfish = 4,
    craTwofish_128 = 5,
    craTwofish_256 = 6,
    craSquare = 7,
};

// An empty text means no encryption.
struct TSKNPassword {
    std::string Password;
    TSKNCryptoAlgorithm CryptoAlgorithm = craRijndael_128;

    TSKNPassword() = default;
    TSKNPassword(std::string Text, TSKNCryptoAlgorithm Algorithm)
        : Password(std::move(Text)), CryptoAlgorithm(Algorithm) {}
    TSKNPassword(const TSKNPassword&) = default;
    TSKNPassword& operator=(const TSKNPassword&);
    ~TSKNPassword();
};
