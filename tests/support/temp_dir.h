// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of a file inside the folder.
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

// Reads or writes a whole file as bytes.
std::string ReadWholeFile(const std::string& FileName);
void WriteWholeFile(const std::string& FileName, const std::string& Bytes);
// Where tests leave artefacts for a reviewer (pictures, exports): the test build folder.
std::string TestArtefactFolder();
// The tests' source folder (tests/), for files that tests read beside their sources. It comes
// from the build, not from __FILE__, which a compiler cache may have made relative.
std::string TestSourceFolder();
