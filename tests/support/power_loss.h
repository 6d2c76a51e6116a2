// A power loss modelled from the changes a process made to the files of one folder: while a
// recording runs, every change made through the file services is kept (OSSetChangeRecorder);
// afterwards the folder can be written as the disk may hold it when the power fails after any
// number of those changes. A flush of a file makes the changes to its data before it stay; a
// flush of the folder makes the files made and deleted before it stay (or stay gone). Of the
// other changes the disk keeps a choice: any of them, a prefix of them in the order they were
// made, or any of the 512-byte sectors of each write (a torn write).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os_file.h"

enum class TPowerLossKeep : uint8_t { Arbitrary, Prefix, TornSectors };
inline constexpr TPowerLossKeep PowerLossKeeps[] = {
    TPowerLossKeep::Arbitrary, TPowerLossKeep::Prefix, TPowerLossKeep::TornSectors};
const char* PowerLossKeepName(TPowerLossKeep Keep);

class TPowerLossRecording {
public:
    // Starts recording; the files of Folder as they are now are what the disk holds.
    explicit TPowerLossRecording(std::string Folder);
    // Stops recording.
    ~TPowerLossRecording();
    TPowerLossRecording(const TPowerLossRecording&) = delete;
    TPowerLossRecording& operator=(const TPowerLossRecording&) = delete;

    void Stop();
    // The changes recorded so far.
    size_t ChangeCount() const { return FChanges.size(); }
    // Writes the files of Folder as the disk holds them when the power fails after the first
    // Count changes: the ones made durable before that point and a choice of the others. The
    // files that are there and stay keep their identity (they are written over in place).
    void WriteImage(size_t Count, TPowerLossKeep Keep, std::mt19937& Random) const;

private:
    struct TChange {
        TOSFileChangeKind Kind;
        std::string Name;  // within the folder
        int64_t Position;
        std::vector<uint8_t> Bytes;
    };
    using TFiles = std::map<std::string, std::optional<std::vector<uint8_t>>>;
    static void Apply(TFiles& Files, const TChange& Change);

    std::string FFolder;
    TFiles FStart;
    std::vector<TChange> FChanges;
    bool FRecording = false;
};
