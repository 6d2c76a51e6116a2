// ICU's collator set up as the engine sets up its own (the engine's collation locale, tertiary
// strength), for the benchmarks that measure the engine's text comparisons beside ICU called
// directly.
#pragma once

#include <unicode/ucol.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/os/text.h"

struct TCollatorCloser {
    void operator()(UCollator* Collator) const { ucol_close(Collator); }
};
using TCollator = std::unique_ptr<UCollator, TCollatorCloser>;

// Ends the program when ICU has no collator for the locale.
inline TCollator OpenReferenceCollator() {
    UErrorCode Status = U_ZERO_ERROR;
    TCollator Collator(ucol_open(CollationLocale().c_str(), &Status));
    if (U_FAILURE(Status) || !Collator) {
        std::fprintf(stderr, "ICU has no collator for the engine's locale\n");
        std::exit(1);
    }
    ucol_setStrength(Collator.get(), UCOL_TERTIARY);
    return Collator;
}
