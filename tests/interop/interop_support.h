#pragma once
// What the interoperability suites share: zipping a folder and extracting an archive
// with the engine, and running Python snippets.

#include <gtest/gtest.h>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "platform/files.h"

namespace morvalen::tests {

// Adds every file and folder below root to the writer, archive names relative to root.
inline void addtree(engine::TXipper& x, const std::string& root, const std::string& rel = "") {
    std::error_code ec;
    const std::string folder = rel.empty() ? root : root + "/" + rel;
    for (const auto& info : platform::listfolder(folder, ec)) {
        const std::string name = rel.empty() ? info.name : rel + "/" + info.name;
        if (info.isdirectory()) {
            x.Entries.add(root + "/" + name, name + "/");
            addtree(x, root, name);
        } else {
            x.Entries.add(root + "/" + name, name);
        }
    }
}

inline void zipwithengine(const std::string& root, const std::string& archive,
                          RecordingHost& host) {
    engine::TXipper x(host);
    x.UseUtf8Names = true;
    x.LastEntryPauseMs = 0;
    addtree(x, root);
    x.writearchivefile(archive);
}

inline void unzipwithengine(const std::string& archive, const std::string& out, RecordingHost& host,
                            bool flat = false) {
    engine::TUnXipper reader(host, flat);
    reader.setfilename(archive);
    reader.setoutputpath(out);
    reader.unzipallfiles();
}

// Runs a Python program with arguments; fails the test when it does not exit 0.
inline std::string python(const TempDir& dir, const std::string& program,
                          const std::vector<std::string>& args = {}) {
    static int count = 0;
    const std::string script = dir / ("snippet" + std::to_string(++count) + ".py");
    writefile(script, program);
    std::string command = "python3 " + quoted(script);
    for (const auto& a : args) command += " " + quoted(a);
    const CommandResult r = run(command);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

inline bool havetool(const std::string& name) {
    return run("command -v " + name).status == 0;
}

}  // namespace morvalen::tests
