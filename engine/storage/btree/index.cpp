// The abstract index: the definition copy every kind keeps.

#include "engine/storage/btree/index.h"

#include "engine/storage/core/index_defs.h"

TSKNIndex::TSKNIndex(TSKNIndexOwner* IndexManager) : FIndexManager(IndexManager) {}

TSKNIndex::~TSKNIndex() = default;

TSKNIndexSeek TSKNIndex::SeekKey(int32_t, const uint8_t*, int32_t, TSKNSearchCondition,
                                 TSKNKeyPath&, TSKNPageItemID&, const TSKNKeyPath*) {
    return TSKNIndexSeek::NotOffered;
}

void TSKNIndex::CreateIndex(TSKNCursor*, TSKNIndexDef& aIndexDef) {
    // Skipping the self case matters: OpenIndex would free the definition aIndexDef refers to, and
    // a kind writes RootPageNo into aIndexDef after this call returns.
    if (FIndexDef.get() != &aIndexDef) OpenIndex(aIndexDef);
}

void TSKNIndex::OpenIndex(const TSKNIndexDef& aIndexDef) {
    auto Copy = std::make_unique<TSKNIndexDef>();
    Copy->Assign(aIndexDef);
    // The copy is complete before the old definition is released, so aIndexDef may itself be the
    // index's current definition when OpenIndex is called directly.
    FIndexDef = std::move(Copy);
}
