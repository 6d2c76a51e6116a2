// A record store of the tests: records in memory slots, slot n named (n + 1, 0), physical
// order the slot order. It keeps the record store's contract (counts, table state, the
// navigation rules) so the table object and its managers can be driven without pages.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "engine/storage/tables/table_data.h"

// Slot n answers to the ID (n + 1, 0). A deleted slot stays in place as an empty optional, so IDs
// are never reused and later IDs never shift. The leading session parameters are ignored.
class TTestRecordManager : public TSKNBaseRecordManager {
public:
    explicit TTestRecordManager(int32_t RecordBufferSize)
        : TSKNBaseRecordManager(RecordBufferSize) {}

    // Clearing the slots makes the next added record (1, 0) again.
    void Empty(int32_t) override {
        FSlots.clear();
        FRecordCount = 0;
    }
    bool AddRecord(int32_t, const uint8_t* RecordBuffer, TSKNPageItemID& RecordID) override {
        // Exactly FRecordBufferSize bytes are copied, so the caller's buffer must be at least that
        // long.
        FSlots.emplace_back(std::vector<uint8_t>(RecordBuffer, RecordBuffer + FRecordBufferSize));
        RecordID = IDOf(static_cast<int64_t>(FSlots.size()) - 1);
        ++FRecordCount;
        TableChanged();
        return true;
    }
    bool UpdateRecord(int32_t, const uint8_t* RecordBuffer,
                      const TSKNPageItemID& RecordID) override {
        std::vector<uint8_t>* Record = Live(RecordID);
        if (Record == nullptr) return false;
        Record->assign(RecordBuffer, RecordBuffer + FRecordBufferSize);
        TableChanged();
        return true;
    }
    bool DeleteRecord(int32_t, TSKNPageItemID& RecordID) override {
        if (Live(RecordID) == nullptr) return false;
        // The slot is emptied, not erased, so the IDs of later records keep their meaning.
        FSlots[static_cast<size_t>(RecordID.PageNo - 1)].reset();
        --FRecordCount;
        TableChanged();
        return true;
    }
    // At the first position only grmNext finds a record, and at the last only grmPrior; grmCurrent
    // rereads the named record, and other modes step from it. For example, with slots [A, deleted,
    // C], grmNext from (1, 0) starts at slot 0, skips slot 1 and answers (3, 0).
    void GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) override {
        int64_t Slot = -1;
        if (Info.FirstPosition) {
            Slot = Info.GetRecordMode == grmNext ? NextLive(-1) : -1;
        } else if (Info.LastPosition) {
            Slot = Info.GetRecordMode == grmPrior ? PriorLive(SlotCount()) : -1;
        } else if (Info.GetRecordMode == grmCurrent) {
            Slot = Live(Info.RecordID) ? Info.RecordID.PageNo - 1 : -1;
        } else {
            const int64_t From = Info.RecordID.PageNo - 1;
            Slot = Info.GetRecordMode == grmNext ? NextLive(From) : PriorLive(From);
        }
        // An empty table and a failed grmNext give EOF, and a failed grmPrior gives BOF.
        // grmCurrent on a deleted or unknown record in a non-empty table gives grrError.
        if (Slot < 0) {
            if (FRecordCount == 0 || Info.GetRecordMode == grmNext)
                Info.GetRecordResult = grrEOF;
            else if (Info.GetRecordMode == grmPrior)
                Info.GetRecordResult = grrBOF;
            else
                Info.GetRecordResult = grrError;
            return;
        }
        // The end flags are cleared only after a successful step, so a failed read leaves the
        // position at its end.
        if (Info.GetRecordMode == grmNext) Info.FirstPosition = false;
        if (Info.GetRecordMode == grmPrior) Info.LastPosition = false;
        Info.RecordID = IDOf(Slot);
        ++Reads;
        std::memcpy(Info.RecordBuffer, FSlots[static_cast<size_t>(Slot)]->data(),
                    static_cast<size_t>(FRecordBufferSize));
        Info.GetRecordResult = grrOK;
    }
    int32_t CompareRecordID(const TSKNPageItemID& RecordID1,
                            const TSKNPageItemID& RecordID2) override {
        return RecordID1 < RecordID2 ? -1 : RecordID1 == RecordID2 ? 0 : 1;
    }
    // This answers the slot number, not the rank among live records: with slots [A, deleted, C],
    // (3, 0) gives 3. A deleted slot inside the range is still answered.
    int64_t GetApproximateRecNo(int32_t, const TSKNPageItemID& RecordID) override {
        if (RecordID.PageNo < 1 || RecordID.PageNo > SlotCount()) return -1;
        return RecordID.PageNo;
    }

    // The live records' IDs in physical order.
    std::vector<TSKNPageItemID> LiveIDs() const {
        std::vector<TSKNPageItemID> IDs;
        for (int64_t i = 0; i < SlotCount(); ++i)
            if (FSlots[static_cast<size_t>(i)]) IDs.push_back(IDOf(i));
        return IDs;
    }
    const std::vector<uint8_t>* Stored(const TSKNPageItemID& RecordID) { return Live(RecordID); }

    // Records copied out by GetRecordBuffer.
    int64_t Reads = 0;

    static TSKNPageItemID IDOf(int64_t Slot) {
        return TSKNPageItemID{static_cast<int32_t>(Slot + 1), 0};
    }

private:
    int64_t SlotCount() const { return static_cast<int64_t>(FSlots.size()); }
    std::vector<uint8_t>* Live(const TSKNPageItemID& RecordID) {
        // A record is live only with PageItemNo 0, a page number within the slots and a slot that
        // still holds data; anything else gives null.
        if (RecordID.PageNo < 1 || RecordID.PageNo > SlotCount() || RecordID.PageItemNo != 0)
            return nullptr;
        auto& Slot = FSlots[static_cast<size_t>(RecordID.PageNo - 1)];
        return Slot ? &*Slot : nullptr;
    }
    int64_t NextLive(int64_t From) const {
        for (int64_t i = From + 1; i < SlotCount(); ++i)
            if (FSlots[static_cast<size_t>(i)]) return i;
        return -1;
    }
    int64_t PriorLive(int64_t From) const {
        // std::min lets PriorLive(SlotCount()) begin at the last slot.
        for (int64_t i = std::min(From, SlotCount()) - 1; i >= 0; --i)
            if (FSlots[static_cast<size_t>(i)]) return i;
        return -1;
    }

    // An empty optional marks a deleted record.
    std::vector<std::optional<std::vector<uint8_t>>> FSlots;
};
