/*
 * Runs the add, extract and test commands on one archive through an ArchiveSession, then turns the
 * session's report into console lines and an exit code. The archive named first is opened before
 * any work. The caller's watcher gets the session's stop flag only after that open succeeds, and a
 * scope guard gives it nullptr again on every later return. finish writes the report's log to
 * standard error, each failure to standard output, and then a one-line count summary.
 */
#include "archive_commands.h"

#include <cstdio>
#include <iostream>

#include "engine/zip_entries.h"
#include "operations/archive_session.h"
#include "password_input.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::tools {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// A report that is not done returns 2 after printing its error. Otherwise the exit code is 0 only
// when report.ok() holds and no error text is left, and 1 in any other case.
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

int runarchivecommand(const CommandLine& line, void (*watch)(std::atomic<bool>*)) {
    const std::string& command = line.command;
    auto passwords = PasswordSource::fromfile(line.passwordfile);
    if (!passwords) return kUsageError;
    const std::vector<std::string>& paths = line.names;
    const engine::TCompressionLevel level =
        line.level.value_or(engine::TCompressionLevel::cldefault);

    operations::ArchiveSession session;
    session.jobs = line.jobs.value_or(0);
    session.password = [&passwords](const std::string& entry, bool wrong) {
        return passwords->forentry(entry, wrong);
    };
    const std::string archive = platform::absolutepath(paths[0]);
    if (!session.open(archive, operations::ArchiveSession::Items::skipped)) {
        std::cerr << session.error() << '\n';
        return kUsageError;
    }
    // Declared after session, so it is destroyed first: the watcher loses the pointer to
    // session.stop before that flag goes away.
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
        for (size_t i = 1; i < paths.size(); ++i) added.push_back(platform::absolutepath(paths[i]));
        return finish(session.add(added, level), "entries added");
    }
    // Any command other than test and add ends up here as extract. The parser requires at least
    // three names for extract, so paths[1] is the folder and the rest are the entry names.
    const std::vector<std::string> names(paths.begin() + 2, paths.end());
    return finish(session.extract(names, platform::absolutepath(paths[1])), "entries extracted");
}

}  // namespace morvalen::tools
