// Power-loss images from recorded file changes.

#include "power_loss.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "temp_dir.h"

namespace {

constexpr int64_t SectorSize = 512;

std::string NameIn(const std::string& Folder, const std::string& FileName) {
    // Answers the name within Folder, which may hold more slashes, or empty when FileName is not
    // below Folder. With Folder "/t", "/t/a.db" gives "a.db", while "/tx/a" and "/t/" give empty.
    if (FileName.size() <= Folder.size() + 1 || FileName.compare(0, Folder.size(), Folder) != 0 ||
        FileName[Folder.size()] != '/')
        return {};
    return FileName.substr(Folder.size() + 1);
}

}  // namespace

const char* PowerLossKeepName(TPowerLossKeep Keep) {
    switch (Keep) {
        case TPowerLossKeep::Arbitrary:
            return "any unsynced writes kept";
        case TPowerLossKeep::Prefix:
            return "unsynced writes kept in order";
        case TPowerLossKeep::TornSectors:
            return "unsynced sectors kept";
    }
    // Answers empty text for a value outside the enumerators.
    return "";
}

TPowerLossRecording::TPowerLossRecording(std::string Folder) : FFolder(std::move(Folder)) {
    // The files present now become the start image every WriteImage begins from.
    for (const std::string& FileName : OSOwnFilesStartingWith(FFolder + "/")) {
        const std::string Bytes = ReadWholeFile(FileName);
        FStart[NameIn(FFolder, FileName)] = std::vector<uint8_t>(Bytes.begin(), Bytes.end());
    }
    FRecording = true;
    // The recorder captures this, so the object must not move while it runs, which the deleted
    // copy keeps; changes outside the folder are ignored, and kinds with no bytes keep an empty
    // vector.
    OSSetChangeRecorder([this](const TOSFileChange& Change) {
        std::string Name = NameIn(FFolder, Change.FileName);
        if (Name.empty()) return;
        const auto* Bytes = static_cast<const uint8_t*>(Change.Bytes);
        FChanges.push_back(TChange{
            Change.Kind, std::move(Name), Change.Position,
            Bytes ? std::vector<uint8_t>(Bytes, Bytes + Change.Count) : std::vector<uint8_t>{}});
    });
}

TPowerLossRecording::~TPowerLossRecording() { Stop(); }

void TPowerLossRecording::Stop() {
    // Stop may be called before the destructor; the flag makes the second call do nothing.
    if (!FRecording) return;
    FRecording = false;
    OSSetChangeRecorder({});
}

void TPowerLossRecording::Apply(TFiles& Files, const TChange& Change) {
    // operator[] adds an absent entry for a name not yet known, so a write to it is dropped and
    // the final loop of WriteImage deletes that name.
    auto& File = Files[Change.Name];
    switch (Change.Kind) {
        case TOSFileChangeKind::Create:
            // Create empties the file even when it already held bytes.
            File = std::vector<uint8_t>{};
            return;
        case TOSFileChangeKind::Delete:
            File.reset();
            return;
        case TOSFileChangeKind::Truncate:
            // Truncate both shrinks and grows; growth adds zero bytes.
            if (File) File->resize(static_cast<size_t>(Change.Position));
            return;
        case TOSFileChangeKind::Write: {
            // A file whose name never reached the disk holds nothing that did.
            if (!File) return;
            const size_t End = static_cast<size_t>(Change.Position) + Change.Bytes.size();
            // A write past the end first grows the file with zeros, so a gap before Position reads
            // as zeros.
            if (File->size() < End) File->resize(End);
            std::copy(Change.Bytes.begin(), Change.Bytes.end(),
                      File->begin() + static_cast<std::ptrdiff_t>(Change.Position));
            return;
        }
        case TOSFileChangeKind::Flush:
        case TOSFileChangeKind::FlushFolder:
            return;
    }
}

void TPowerLossRecording::WriteImage(size_t Count, TPowerLossKeep Keep,
                                     std::mt19937& Random) const {
    Count = std::min(Count, FChanges.size());
    // Which changes a later flush made durable: the data of a flushed file, the names of a
    // flushed folder.
    std::vector<bool> Durable(Count, false);
    std::map<std::string, bool> DataFlushed;
    bool FolderFlushed = false;
    // Scanning backwards, a change is durable when a later flush within the first Count changes
    // covers it: its own file's flush for writes and truncates, any folder flush for creates and
    // deletes. For Write A, Flush A, Write A only the first write is durable.
    for (size_t i = Count; i-- > 0;) {
        const TChange& Change = FChanges[i];
        switch (Change.Kind) {
            case TOSFileChangeKind::Flush:
                DataFlushed[Change.Name] = true;
                break;
            case TOSFileChangeKind::FlushFolder:
                FolderFlushed = true;
                break;
            case TOSFileChangeKind::Create:
            case TOSFileChangeKind::Delete:
                Durable[i] = FolderFlushed;
                break;
            case TOSFileChangeKind::Write:
            case TOSFileChangeKind::Truncate:
                Durable[i] = DataFlushed[Change.Name];
                break;
        }
    }
    // Flush changes themselves are never marked durable and count as unsynced.
    size_t Unsynced = 0;
    for (size_t i = 0; i < Count; ++i) Unsynced += !Durable[i];
    // One random draw is spent whenever anything is unsynced, whichever Keep is used; PrefixKept
    // lies in 0 to Unsynced.
    const size_t PrefixKept = Unsynced == 0 ? 0 : Random() % (Unsynced + 1);
    size_t UnsyncedSeen = 0;
    TFiles Files = FStart;
    for (size_t i = 0; i < Count; ++i) {
        const TChange& Change = FChanges[i];
        if (Durable[i]) {
            Apply(Files, Change);
            continue;
        }
        // Every unsynced change advances the count, so Prefix keeps exactly the first PrefixKept
        // of them, in order.
        const bool InPrefix = UnsyncedSeen++ < PrefixKept;
        switch (Keep) {
            case TPowerLossKeep::Arbitrary:
                if (Random() % 2 == 0) Apply(Files, Change);
                break;
            case TPowerLossKeep::Prefix:
                if (InPrefix) Apply(Files, Change);
                break;
            case TPowerLossKeep::TornSectors: {
                // Changes other than writes are kept whole on a coin flip.
                if (Change.Kind != TOSFileChangeKind::Write) {
                    if (Random() % 2 == 0) Apply(Files, Change);
                    break;
                }
                // Each sector the write touches is kept or not.
                const int64_t End = Change.Position + static_cast<int64_t>(Change.Bytes.size());
                for (int64_t At = Change.Position; At < End;) {
                    // Pieces end at the next 512-byte boundary: a 30-byte write at 500 splits into
                    // 500 to 512 and 512 to 530, each kept on its own draw.
                    const int64_t Next = std::min(End, (At / SectorSize + 1) * SectorSize);
                    if (Random() % 2 == 0) {
                        const auto From = Change.Bytes.begin() + (At - Change.Position);
                        Apply(Files, TChange{Change.Kind, Change.Name, At,
                                             std::vector<uint8_t>(From, From + (Next - At))});
                    }
                    At = Next;
                }
                break;
            }
        }
    }
    // Files that stay are written over in place; names left with no contents are deleted.
    for (const auto& [Name, Bytes] : Files) {
        const std::string FileName = FFolder + "/" + Name;
        if (!Bytes) {
            OSDeleteFile(FileName);
            continue;
        }
        WriteWholeFile(FileName, std::string(Bytes->begin(), Bytes->end()));
    }
    // Files made since the recording began that the image does not know are gone.
    for (const std::string& FileName : OSOwnFilesStartingWith(FFolder + "/"))
        if (Files.count(NameIn(FFolder, FileName)) == 0) OSDeleteFile(FileName);
}
