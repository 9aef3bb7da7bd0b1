/*
 * Runs the command-line tool end to end through tests::runcli, which returns an exit code and the
 * captured output. The fixture writes a.txt and sub/b.txt under a folder named "the source".
 * Archive contents are read back with Python's zipfile module, and expected texts come from the
 * French message table. The tests cover zipping, unzipping and both listings, the refusal of
 * questions without --yes, a corrupt archive, and each malformed command line, which must exit
 * with exitusage.
 */
#include "tools/cli_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/cli_capture.h"
#include "common/temp_workdir.h"
#include "common/zip_testkit.h"
#include "engine/parallel_deflate.h"
#include "support/messages.h"

namespace morvalen::tools {
namespace {

namespace fs = std::filesystem;

using tests::CliRun;

class CliOperationsTest : public ::testing::Test {
  protected:
    CliOperationsTest() {
        tests::writefile(source / "a.txt", "alpha");
        tests::writefile(source / "sub" / "b.txt", "bravo");
    }

    static CliRun run(const std::vector<std::string>& args) { return tests::runcli(args); }
    static std::string msg(support::Msg number) { return support::message("fr", number); }
    // Looks only at the folder itself, not its subfolders, and matches on the end of the full
    // path.
    static std::vector<std::string> filesendingwith(const fs::path& folder,
                                                    const std::string& end) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().string().ends_with(end)) found.push_back(entry.path().string());
        }
        return found;
    }
    static std::vector<std::string> namesin(const std::string& archive) {
        const tests::CommandResult r = tests::run(
            "python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1])."
            "namelist()))' " +
            tests::quoted(archive));
        std::vector<std::string> names;
        // print ends the output with a newline, so every name is followed by one and is collected.
        // Example: "sub/b.txt\na.txt\n" gives two names.
        for (size_t begin = 0, end; (end = r.output.find('\n', begin)) != std::string::npos;
             begin = end + 1) {
            names.push_back(r.output.substr(begin, end - begin));
        }
        return names;
    }

    tests::TempWorkdir workdir;
    const fs::path source = workdir.path() / "the source";
};

TEST_F(CliOperationsTest, ZipUnzipAndListingsEndToEnd) {
    // --recursive answers the question about a non-recursive zip, so no --yes is needed.
    CliRun r = run({"run-zip", source.string(), "--recursive", "--jobs", "3"});
    engine::setdefaultjobs(0);
    EXPECT_EQ(r.code, exitsucceeded) << r.output;
    const std::vector<std::string> archives = filesendingwith(source, "_morvalen.zip");
    ASSERT_EQ(archives.size(), 1u) << r.output;
    // The archive is written in the source folder, named after it with the space made an
    // underscore.
    EXPECT_EQ(fs::path(archives[0]).filename().string().rfind("the_source_", 0), 0u);
    // The subfolder's file comes before the folder's own file.
    EXPECT_EQ(namesin(archives[0]), (std::vector<std::string>{"sub/b.txt", "a.txt"}));
    EXPECT_NE(r.output.find(msg(support::Msg::zipsucceeded) + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("archive : " + archives[0] + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nb files : 2\n"), std::string::npos) << r.output;

    // The user log of the session: its first line, the entry, its closing line.
    const std::string log = tests::readfile("morvalenlog.txt");
    EXPECT_NE(log.find(" : Morvalen launched on : "), std::string::npos);
    EXPECT_NE(log.find("\r\nZIP type processus in mode : USM terminated"), std::string::npos);
    const size_t closing = log.rfind(" : session morvalen ended on : ");
    ASSERT_NE(closing, std::string::npos);
    // The session's closing line is the last one, and the CR LF after it ends the file.
    EXPECT_EQ(log.find("\r\n", closing), log.size() - 2);

    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    // --flat extracts b.txt directly into out, without its sub folder.
    r = run({"run-unzip", archives[0], out.string(), "--flat"});
    EXPECT_EQ(r.code, exitsucceeded) << r.output;
    EXPECT_EQ(tests::readfile(out / "b.txt"), "bravo");
    EXPECT_EQ(tests::readfile(out / "a.txt"), "alpha");
    EXPECT_NE(r.output.find("Extraction of all files has been done\n" +
                            msg(support::Msg::unzipsucceeded) + "\n"),
              std::string::npos)
        << r.output;

    r = run({"list-archive", archives[0]});
    EXPECT_EQ(r.code, exitsucceeded) << r.output;
    // The archive listing is written beside the archive as a *_morvalen.txt file.
    EXPECT_EQ(filesendingwith(source, "_morvalen.txt").size(), 1u) << r.output;

    r = run({"list-folder", source.string(), "--recursive"});
    EXPECT_EQ(r.code, exitsucceeded) << r.output;
    // a.txt, the archive listing and the folder listing. sub/b.txt is not seen because
    // filesendingwith does not descend.
    EXPECT_EQ(filesendingwith(source, ".txt").size(), 3u) << r.output;
}

TEST_F(CliOperationsTest, QuestionsAreRefusedUnlessYesWasGiven) {
    // Without --recursive or --yes, the non-recursive question is answered no, so the run is
    // refused and no archive is made.
    CliRun r = run({"run-zip", source.string()});
    EXPECT_EQ(r.code, exitrefused) << r.output;
    EXPECT_NE(r.output.find("? " + msg(support::Msg::nonrecursive) + " -> no"), std::string::npos)
        << r.output;
    EXPECT_TRUE(filesendingwith(source, "_morvalen.zip").empty());

    const fs::path dest = workdir.path() / "dest";
    fs::create_directories(dest);
    r = run({"run-zip", source.string(), "--dest", dest.string(), "--yes"});
    EXPECT_EQ(r.code, exitsucceeded) << r.output;
    const std::vector<std::string> archives = filesendingwith(dest, "_morvalen.zip");
    ASSERT_EQ(archives.size(), 1u);
    // Non-recursive, so only the top-level a.txt is archived, and it goes to --dest.
    EXPECT_EQ(namesin(archives[0]), std::vector<std::string>{"a.txt"});
}

TEST_F(CliOperationsTest, FailuresAndBadCommandLines) {
    tests::writefile(workdir.path() / "bad.zip", "not an archive");
    fs::create_directories(workdir.path() / "out");
    const CliRun corrupt = run(
        {"run-unzip", (workdir.path() / "bad.zip").string(), (workdir.path() / "out").string()});
    // A file with an archive's name but not its contents is a failed extraction, not a usage
    // error.
    EXPECT_EQ(corrupt.code, exitfailed) << corrupt.output;
    EXPECT_NE(corrupt.output.find("Extraction failed\n"), std::string::npos) << corrupt.output;

    tests::writefile(workdir.path() / "other.zap", "x");
    // In order: no arguments, an unknown command, a missing folder, a folder that does not exist,
    // an unknown option, --dest and --jobs without a value, zero or non-numeric jobs, an archive
    // without the .zip ending, a destination that does not exist, and --yes given to list-folder.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"run-everything"},
        {"run-zip"},
        {"run-zip", (workdir.path() / "missing").string()},
        {"run-zip", source.string(), "--fast"},
        {"run-zip", source.string(), "--dest"},
        {"run-zip", source.string(), "--jobs"},
        {"run-zip", source.string(), "--jobs", "0"},
        {"run-zip", source.string(), "--jobs", "2x"},
        {"run-unzip", (workdir.path() / "other.zap").string(), source.string()},
        {"run-unzip", (workdir.path() / "bad.zip").string(), (workdir.path() / "nowhere").string()},
        {"list-folder", source.string(), "--yes"},
    };
    for (const auto& args : bad) {
        const CliRun r = run(args);
        EXPECT_EQ(r.code, exitusage) << ::testing::PrintToString(args) << r.output;
    }
    // No usage error leaves an archive behind.
    EXPECT_TRUE(filesendingwith(source, "_morvalen.zip").empty());
}

}  // namespace
}  // namespace morvalen::tools
