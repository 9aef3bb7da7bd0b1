// Arbitrary bytes as an archive: read its directory, write its listing and extract
// it into a scratch folder that is emptied for every input. Whatever the input, the
// run must end without a crash, a sanitizer report, a hang or unbounded memory.
//
// The scratch folder is $MORVALEN_FUZZ_SCRATCH, else a new folder under $TMPDIR.
// Output files are capped by RLIMIT_FSIZE, so that an entry declaring gigabytes costs
// a failed write rather than a full disk.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/recording_host.h"
#include "control/program_state.h"
#include "engine/xipper_reader.h"
#include "listings/archive_listing.h"

namespace {

namespace fs = std::filesystem;
using namespace morvalen;

fs::path scratchroot() {
    if (const char* dir = std::getenv("MORVALEN_FUZZ_SCRATCH"); dir && *dir) {
        fs::create_directories(dir);
        return fs::path(dir);
    }
    std::string pattern = (fs::temp_directory_path() / "morvalen-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
}

const fs::path& scratch() {
    static const fs::path root = scratchroot();
    return root;
}

void emptyfolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

// Answers the password questions with the seeds' passwords in turn (those of
// fuzz/corpus/, then of tests/corpus/encrypted/), so that the ciphers and the
// decoders behind them run, and a wrong password's path too.
class FuzzHost : public tests::RecordingHost {
  public:
    engine::Password password(const std::string&, bool wrong) override {
        if (!wrong) asked_ = 0;
        static constexpr const char* kPasswords[] = {"not-a-secret", "corpus pass 42"};
        if (asked_ >= std::size(kPasswords)) return nullptr;
        return engine::makepassword(kPasswords[asked_++]);
    }

  private:
    size_t asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGXFSZ, SIG_IGN);  // an oversized write fails with EFBIG instead
    const rlimit cap{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archivefolder = scratch() / "archive";
    const fs::path out = scratch() / "out";
    emptyfolder(archivefolder);
    emptyfolder(out);
    const std::string archive = (archivefolder / "input.zip").string();
    {
        std::ofstream f(archive, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The last byte picks the options, so that both paths of each are reached.
    const uint8_t options = size ? data[size - 1] : 0;

    // Every log switch on, so that the code that builds the lines runs too; what
    // it records goes with the host at the end of the input.
    FuzzHost host;
    host.dialogs = true;
    try {
        engine::TUnXipper reader(host, false);
        reader.setfilename(archive);
        reader.examine();
    } catch (const std::exception&) {
    }

    try {
        control::ProgramState state;
        state.selections.archivepath.set(archive);
        state.selections.fullarchivelisting = (options & 1) != 0;
        listings::buildarchivelisting(state, true);
    } catch (const std::exception&) {
    }

    try {
        engine::TUnXipper reader(host, (options & 2) != 0);
        reader.setfilename(archive);
        reader.setoutputpath(out.string());
        reader.unzipallfiles();
    } catch (const std::exception&) {
    }
    return 0;
}
