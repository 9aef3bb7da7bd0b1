// A main-process unzip whose output volume is too small: refused before anything is
// written, or, when it fills during the run, reported with what is really on disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/small_volume.h"
#include "common/zip_testkit.h"
#include "control/control_fixture.h"
#include "control/program_state.h"
#include "facade/allzip.h"
#include "facade/unpacking.h"

namespace morvalen::facade {
namespace {

namespace fs = std::filesystem;

// The constructor opens the user log and makes this facade current, so operunzip reports through
// them.
class ExtractFailureTest : public tests::ControlFixture {
  protected:
    ExtractFailureTest() {
        state.logs.openuserlog();
        state.setcurrentfacade(facade);
    }
    // Closing the log flushes it before the file is read, so call this only after the operation is
    // done.
    std::string userlog() {
        state.logs.closeuserlog();
        return tests::readfile("morvalenlog.txt");
    }
    // Extracts an archive of these entries into the small volume.
    void operunzipinto(const std::vector<tests::RawEntry>& entries) {
        // The archive sits outside the small volume, so only extracted files use its space.
        const std::string archive = (workdir.path() / "a.zip").string();
        tests::writefile(archive, tests::buildzip(entries));
        fs::create_directories(out);
        facade->setarchivename(archive);
        state.selections.treeextractfolder.set(out.string());
        operunzip(state, out.string());
    }
    std::string lastmessage() const {
        std::string last;
        for (const auto& call : view.calls()) {
            // rfind with position 0 acts as a prefix test; later matches overwrite earlier ones,
            // so the last message wins.
            if (call.rfind("message", 0) == 0) last = call;
        }
        return last;
    }

    std::shared_ptr<TAllZip> facade = std::make_shared<TAllZip>(state);
    tests::SmallVolume volume{workdir.path() / "vol", "64k"};
    // The output folder lies inside the small volume, so extraction runs out of space there.
    const fs::path out = workdir.path() / "vol" / "out";
};

tests::RawEntry onebyte(int i) {
    tests::RawEntry e;
    // Numbering from 100 gives every name the same width, so sorted names follow the entry index.
    e.name = "f" + std::to_string(100 + i);
    e.content = "x";
    return e;
}

TEST_F(ExtractFailureTest, VolumeThatFillsUpReportsOnlyWhatIsOnDisk) {
    if (!volume.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << volume.error();
    // Each file takes a page of the 16 the volume has; the declared 20 bytes fit.
    std::vector<tests::RawEntry> entries;
    for (int i = 0; i < 20; ++i) entries.push_back(onebyte(i));
    operunzipinto(entries);

    const size_t ondisk = tests::treeof(out).size();
    EXPECT_GT(ondisk, 0u);
    // Some files, but not all 20, must fit; otherwise the test does not reach the point where the
    // volume fills.
    EXPECT_LT(ondisk, 20u);
    for (size_t i = 0; i < ondisk; ++i) {
        EXPECT_EQ(tests::slurp(out / entries[i].name), "x") << i;
    }
    EXPECT_EQ(state.operation.numberoffiles, static_cast<int32_t>(ondisk));
    // Each file holds one byte, so the cumulated size equals the number of files on disk.
    EXPECT_EQ(state.operation.cumulatedsizetext.get(), std::to_string(ondisk));
    EXPECT_TRUE(state.operation.operationerror);
    EXPECT_EQ(lastmessage(), "message plain : Extraction failed");
    const std::string log = userlog();
    // Entries are written in order, so entries[ondisk] is the first that did not fit and must be
    // the failing write.
    EXPECT_NE(log.find("unable to write : " + (out / entries[ondisk].name).string() +
                       " ; Stream write error: No space left on device"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("extraction stopped"), std::string::npos) << log;
}

TEST_F(ExtractFailureTest, ArchiveThatCannotFitIsRefusedBeforeWriting) {
    if (!volume.ok()) GTEST_SKIP() << "no tmpfs can be mounted here: " << volume.error();
    tests::RawEntry big;
    big.name = "big.bin";
    // A 100 KiB entry exceeds the 64k volume by itself, so the free-space check refuses the whole
    // archive.
    big.content = std::string(100 * 1024, 'b');
    operunzipinto({onebyte(0), big});

    EXPECT_TRUE(fs::is_empty(out));
    // -1 marks an operation refused before any entry was written, unlike the count of files
    // extracted.
    EXPECT_EQ(state.operation.numberoffiles, -1);
    EXPECT_TRUE(state.operation.operationerror);
    EXPECT_EQ(lastmessage(), "message plain : Extraction failed");
    EXPECT_NE(userlog().find("Not enough free space to extract "), std::string::npos);
}

}  // namespace
}  // namespace morvalen::facade
