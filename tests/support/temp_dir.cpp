// Temporary folders and whole-file helpers for tests.

#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/os_env.h"

// mkdtemp replaces the trailing XXXXXX of the writable buffer in place and creates the folder; on
// failure it returns null and the constructor throws, so a TTempDir always owns a folder that
// exists.
TTempDir::TTempDir() {
    std::string Template = OSTemporaryFolder() + "/quorvane-test-XXXXXX";
    if (!mkdtemp(Template.data())) throw std::runtime_error("cannot create a temporary folder");
    FPath = Template;
}

TTempDir::~TTempDir() {
    std::error_code Ignored;
    // Owner permissions are added back on the folder itself first, so a test that took them away
    // does not stop remove_all; errors are ignored because a destructor must not throw.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, Ignored);
    std::filesystem::remove_all(FPath, Ignored);
}

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::string& FileName) {
    std::ifstream In(FileName, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

void WriteWholeFile(const std::string& FileName, const std::string& Bytes) {
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string TestSourceFolder() { return QUORVANE_TEST_SOURCE_DIR; }

std::string TestArtefactFolder() {
    const char* Dir = std::getenv("QUORVANE_TEST_BINARY_DIR");
    // An unset or empty variable falls back to the temporary folder.
    std::string Folder = (Dir && *Dir) ? std::string(Dir) + "/artefacts" : OSTemporaryFolder();
    std::error_code Ignored;
    std::filesystem::create_directories(Folder, Ignored);
    return Folder;
}
