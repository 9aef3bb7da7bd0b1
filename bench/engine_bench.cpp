// A bare driver of the archive engine for whole-process timings against Info-ZIP:
//   engine_bench zip FOLDER ARCHIVE      every file and folder below FOLDER
//   engine_bench unzip ARCHIVE FOLDER
// No progress display, no logs: what is timed is the engine and the file system.

#include <cstdio>
#include <string>

#include "engine/engine_host.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "platform/files.h"

namespace {

using namespace morvalen;

// Stands in for the program's host with nothing shown and no way to stop a run. Only the user log
// reaches the console, on stderr. An error flag or an unopened file marks the run as failed.
class QuietHost : public engine::EngineHost {
  public:
    // Set by main before the unzip reader is built, so the engine sees an unzip through
    // unzipoperation from the start of the run.
    bool unzip = false;
    // Set by seterrorflag and by addunopened; main turns it into exit code 1 even when no
    // exception was thrown.
    bool failed = false;
    // Kept only so that the engine reads back the subphase it last set.
    void setsubphase(int32_t s) override { subphase_ = s; }
    int32_t subphase() const override { return subphase_; }
    void setphase(int32_t) override {}
    void showphase(int32_t) override {}
    void setfilecount(int32_t) override {}
    void setcurrentfile(int32_t) override {}
    void setarchiveopen(bool) override {}
    std::string currentfolder() const override { return {}; }
    void setcurrentfolder(const std::string&) override {}
    bool abortrequested() const override { return false; }
    bool unzipoperation() const override { return unzip; }
    void seterrorflag() override { failed = true; }
    void setfat32indicator() override {}
    void setfailedfile(const std::string&) override {}
    std::string failedfile() const override { return {}; }
    void addunopened() override { failed = true; }
    bool userlogenabled() const override { return true; }
    // The engine's user lines are its problems, so they stay visible on stderr while every other
    // log is off.
    void writeuserlog(const std::string& line) override {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    bool errorlogenabled() const override { return false; }
    void writeerrorlog(const std::string&) override {}
    bool debuglogenabled() const override { return false; }
    void writedebuglog(const std::string&) override {}
    bool progresslogenabled() const override { return false; }
    void writeprogressline(const std::string&) override {}
    bool archiverlogenabled() const override { return false; }
    void writearchiverlog(const std::string&) override {}
    bool errordialogs() const override { return false; }
    void showerror(const std::string&) override {}

  private:
    int32_t subphase_ = 0;
};

// Walks the tree depth first and adds each folder before its contents; rel is the path below root
// and is empty at the top. For root "/src", rel "a" and a file "b.txt", the entry reads
// "/src/a/b.txt" and is named "a/b.txt". Folders get a trailing "/", and entries that are neither
// folders nor regular files are skipped.
void addtree(engine::TXipper& x, const std::string& root, const std::string& rel) {
    std::error_code ec;
    // At the top the root itself is listed, so that no entry name begins with "/".
    for (const auto& info : platform::listfolder(rel.empty() ? root : root + "/" + rel, ec)) {
        const std::string name = rel.empty() ? info.name : rel + "/" + info.name;
        if (info.isdirectory()) {
            x.Entries.add(root + "/" + name, name + "/");
            addtree(x, root, name);
        } else if (info.isregular()) {
            x.Entries.add(root + "/" + name, name);
        }
    }
}

}  // namespace

// Exit codes: 2 for wrong usage or an unknown operation, 1 for an exception or a reported failure,
// 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip FOLDER ARCHIVE | unzip ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    const std::string op = argv[1];
    QuietHost host;
    try {
        if (op == "zip") {
            engine::TXipper x(host);
            x.UseUtf8Names = true;
            addtree(x, argv[2], "");
            x.writearchivefile(argv[3]);
        } else if (op == "unzip") {
            host.unzip = true;
            engine::TUnXipper reader(host, false);
            reader.setfilename(argv[2]);
            reader.setoutputpath(argv[3]);
            reader.unzipallfiles();
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return host.failed ? 1 : 0;
}
