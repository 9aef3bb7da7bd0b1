/*
 * Runs the command-line zip and unzip operations with worker threads on a two-file tree. It checks
 * the exit codes, the printed duration line, the extracted content and the user log entry the
 * unzip leaves behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/cli_capture.h"
#include "common/temp_workdir.h"
#include "common/zip_testkit.h"
#include "tools/cli_operations.h"

namespace morvalen::tools {
namespace {

namespace fs = std::filesystem;

// Reduces a captured run to its exit code and printed output.
std::pair<int, std::string> cli(const std::vector<std::string>& args) {
    const tests::CliRun r = tests::runcli(args);
    return {r.code, r.output};
}

TEST(CliThreadsTest, ZipAndUnzipOnWorkerThreadsPrintTheKernelTime) {
    tests::TempWorkdir workdir;
    const fs::path source = workdir.path() / "the source";
    tests::writefile(source / "a.txt", "alpha");
    tests::writefile(source / "sub" / "b.txt", tests::compressibletext(4000, 7));

    auto [code, output] = cli({"run-zip", source.string(), "--recursive", "--threads"});
    EXPECT_EQ(code, exitsucceeded) << output;
    // The duration has the hours:minutes:seconds.milliseconds form of the kernel time, with
    // exactly three millisecond digits.
    const std::regex duration("duration : \\d+:\\d+:\\d+\\.\\d{3}\n");
    EXPECT_TRUE(std::regex_search(output, duration)) << output;
    std::string archive;
    // The archive is written inside the source folder under a stamped name ending in
    // "_morvalen.zip", so it is found by that suffix.
    for (const auto& entry : fs::directory_iterator(source)) {
        if (entry.path().string().ends_with("_morvalen.zip")) archive = entry.path().string();
    }
    ASSERT_FALSE(archive.empty()) << output;

    const fs::path out = workdir.path() / "out";
    fs::create_directories(out);
    std::tie(code, output) = cli({"run-unzip", archive, out.string(), "--threads"});
    EXPECT_EQ(code, exitsucceeded) << output;
    EXPECT_TRUE(std::regex_search(output, duration)) << output;
    EXPECT_NE(output.find("nb files : 2\n"), std::string::npos) << output;
    EXPECT_EQ(tests::slurp(out / "sub" / "b.txt"), tests::compressibletext(4000, 7));
    // The unzip run leaves morvalenlog.txt in the working directory with a line naming the
    // threaded unzip type.
    EXPECT_NE(tests::slurp("morvalenlog.txt").find("UNZIP type threads"), std::string::npos);
}

}  // namespace
}  // namespace morvalen::tools
