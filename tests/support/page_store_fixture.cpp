// The shared pieces of the page store tests.

#include "page_store_fixture.h"

#include "engine/storage/core/coding.h"
#include "temp_dir.h"

::testing::AssertionResult MapsAreConsistent(const std::string& Name,
                                             const std::set<int32_t>& InUse) {
    const std::string Bytes = ReadWholeFile(Name);
    const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    const TSKNDBHeader Header = DecodeDBHeader(Data);
    const int64_t PageSize = Header.PageSize;
    // Each page starts with a 40-byte header, so a map page has PageSize - 40 bytes of bits.
    const int64_t DataSize = PageSize - 40;
    const int64_t Extent = Header.PageCountInExtent;
    // PFSSpan pages share one PFS page, a bit each; EAMSpan pages share one EAM page, two bits for
    // each extent of Extent pages.
    const int64_t PFSSpan = DataSize * 8;
    const int64_t EAMSpan = DataSize * 4 * Extent;
    const int64_t Total = Header.TotalPageCount;
    // A page is a map page when it opens a PFS group or an EAM group, or when it follows a page
    // that opens both, where the EAM page then sits. With PageSize 4096 and Extent 8, PFSSpan is
    // 32448 and EAMSpan 129792, four PFS groups, so page 0 is PFS and page 1 is EAM.
    auto IsMap = [&](int64_t n) {
        return n % PFSSpan == 0 || n % EAMSpan == 0 ||
               (n >= 1 && (n - 1) % PFSSpan == 0 && (n - 1) % EAMSpan == 0);
    };
    // Pages follow the first 380 bytes of the file.
    auto PageAt = [&](int64_t n) { return Data + 380 + n * PageSize; };
    // Page number of the k-th EAM page, moved one past the PFS page when both groups start at the
    // same page.
    auto EAMNo = [&](int64_t k) {
        return k * EAMSpan % PFSSpan == 0 ? k * EAMSpan + 1 : k * EAMSpan;
    };
    if (static_cast<int64_t>(Bytes.size()) != 380 + Total * PageSize)
        return ::testing::AssertionFailure()
               << "file size " << Bytes.size() << " for " << Total << " pages";
    if (Total == 0) return ::testing::AssertionSuccess();
    // The check fails a file whose last page is a map page.
    if (IsMap(Total - 1))
        return ::testing::AssertionFailure() << "the file ends in map page " << Total - 1;
    for (int64_t k = 0; k <= (Total - 1) / PFSSpan; ++k)
        if (DecodeFixed16(PageAt(k * PFSSpan) + 8) != ptPFS)
            return ::testing::AssertionFailure() << "PFS page " << k * PFSSpan << " missing";
    for (int64_t k = 0; k <= (Total - 1) / EAMSpan; ++k)
        if (EAMNo(k) >= Total || DecodeFixed16(PageAt(EAMNo(k)) + 8) != ptEAM)
            return ::testing::AssertionFailure() << "EAM page " << EAMNo(k) << " missing";
    int64_t LastUsed = -1;
    for (int64_t n = 0; n < Total; ++n) {
        const int64_t Bit = n % PFSSpan;
        // The PFS bit of page n lives on its group's PFS page at byte 40 + Bit / 8, lowest bit
        // first; every map page and every page of InUse must have it set, and no other page.
        const bool Set = (PageAt(n - Bit)[40 + Bit / 8] >> (Bit % 8)) & 1;
        const bool Expected = IsMap(n) || InUse.count(static_cast<int32_t>(n));
        if (Set != Expected)
            return ::testing::AssertionFailure() << "PFS bit of page " << n << " is " << Set;
        // LastUsed ends as the highest data page whose bit is set, which the header must match.
        if (Set && !IsMap(n)) LastUsed = n;
    }
    if (Header.LastUsedPageNo != LastUsed)
        return ::testing::AssertionFailure()
               << "LastUsedPageNo " << Header.LastUsedPageNo << ", expected " << LastUsed;
    for (int64_t e = 0; e * Extent < Total; ++e) {
        const int64_t x = e % (DataSize * 4);
        // Extent e's pair sits in EAM group e / (DataSize * 4) at two-bit position x; a group
        // whose EAM page lies past the file counts as pair 0.
        const int Pair = (EAMNo(e / (DataSize * 4)) < Total)
                             ? (PageAt(EAMNo(e / (DataSize * 4)))[40 + x / 4] >> (2 * (x % 4))) & 3
                             : 0;
        // Only pair 3, full, is checked against the free pages; other pairs are not checked here.
        if (Pair != 3) continue;
        for (int64_t n = e * Extent; n < (e + 1) * Extent && n < Total; ++n)
            if (!IsMap(n) && !InUse.count(static_cast<int32_t>(n)))
                return ::testing::AssertionFailure()
                       << "extent " << e << " marked full, page " << n << " free";
    }
    return ::testing::AssertionSuccess();
}
