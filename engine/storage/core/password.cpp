// The database password record.

#include "engine/storage/core/password.h"

#include "engine/storage/core/memory.h"

TSKNPassword& TSKNPassword::operator=(const TSKNPassword& Other) {
    if (this != &Other) {
        // The old text is zeroed before the copy overwrites or frees its bytes.
        SecureZero(Password.data(), Password.size());
        Password = Other.Password;
        CryptoAlgorithm = Other.CryptoAlgorithm;
    }
    return *this;
}

TSKNPassword::~TSKNPassword() { SecureZero(Password.data(), Password.size()); }
