#include "archive_commands.h"

#include <cstdio>
#include <iostream>

#include "cli_operations.h"
#include "engine/zip_entries.h"
#include "operations/archive_session.h"
#include "password_input.h"
#include "platform/files.h"

namespace morvalen::tools {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: add ARCHIVE PATH... [--level N] [--jobs N]\n"
    "       extract ARCHIVE FOLDER NAME... [--jobs N] [--password-file FILE]\n"
    "       test ARCHIVE [--jobs N] [--password-file FILE]\n";

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return platform::currentdirectory() + "/" + path;
}

int finish(const operations::ArchiveReport& report, const char* done) {
    for (const std::string& line : report.log) std::cerr << line << '\n';
    if (!report.done) {
        std::cerr << report.error << '\n';
        return kUsageError;
    }
    for (const auto& f : report.failures) {
        std::cout << "FAILED : " << engine::printablename(f.name) << " ; " << f.reason << '\n';
    }
    std::printf("%d %s, %lld bytes", report.files, done, static_cast<long long>(report.bytes));
    if (report.renamed > 0) std::printf(", %d renamed (name taken)", report.renamed);
    if (!report.failures.empty()) std::printf(", %zu failed", report.failures.size());
    std::printf("\n");
    std::fflush(stdout);
    if (!report.error.empty()) std::cerr << report.error << '\n';
    return report.ok() && report.error.empty() ? kOk : kFailed;
}

}  // namespace

int runarchivecommand(std::vector<std::string> args, void (*watch)(std::atomic<bool>*)) {
    const std::string command = args.empty() ? "" : args[0];
    auto passwords = PasswordSource::fromarguments(args);
    if (!passwords) return kUsageError;
    if (command == "add" && passwords->fromfile()) {
        std::cerr << "--password-file goes with extract and test\n" << kUsage;
        return kUsageError;
    }
    std::vector<std::string> paths;
    engine::TCompressionLevel level = engine::TCompressionLevel::cldefault;
    std::optional<unsigned> jobs;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--jobs" && i + 1 < args.size()) {
            jobs = jobsargument(args[++i]);
            if (!jobs) {
                std::cerr << "--jobs takes a whole number from 1 to " << kMaxJobs << "\n";
                return kUsageError;
            }
        } else if (a == "--level" && command == "add" && i + 1 < args.size()) {
            const auto chosen = levelargument(args[++i]);
            if (!chosen) {
                std::cerr << "--level takes a whole number from 0 to 9\n";
                return kUsageError;
            }
            level = *chosen;
        } else if (a.starts_with("--")) {
            std::cerr << "unknown option " << a << "\n" << kUsage;
            return kUsageError;
        } else {
            paths.push_back(a);
        }
    }
    const size_t least = command == "test" ? 1 : command == "add" ? 2 : 3;
    if (paths.size() < least || (command == "test" && paths.size() != 1)) {
        std::cerr << kUsage;
        return kUsageError;
    }

    operations::ArchiveSession session;
    session.jobs = jobs.value_or(0);
    session.password = [&passwords](const std::string& entry, bool wrong) {
        return passwords->forentry(entry, wrong);
    };
    const std::string archive = absolute(paths[0]);
    if (!session.open(archive)) {
        std::cerr << session.error() << '\n';
        return kUsageError;
    }
    struct Watch {
        void (*watch)(std::atomic<bool>*);
        ~Watch() {
            if (watch) watch(nullptr);
        }
    } watching{watch};
    if (watch) watch(&session.stop);

    if (command == "test") return finish(session.test(), "entries sound");
    if (command == "add") {
        std::vector<std::string> added;
        for (size_t i = 1; i < paths.size(); ++i) added.push_back(absolute(paths[i]));
        return finish(session.add(added, level), "entries added");
    }
    const std::vector<std::string> names(paths.begin() + 2, paths.end());
    return finish(session.extract(names, absolute(paths[1])), "entries extracted");
}

}  // namespace morvalen::tools
