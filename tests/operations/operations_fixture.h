#pragma once
// The control fixture with the main window's logic attached to its state, and
// helpers to look through what the view recorded.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/control_fixture.h"
#include "control/program_state.h"
#include "operations/main_control.h"
#include "support/messages.h"

namespace morvalen::tests {

class OperationsFixture : public ControlFixture {
  protected:
    static std::string msg(support::Msg number) { return support::message("fr", number); }
    bool recorded(const std::string& call) const {
        const std::vector<std::string> calls = view.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The recorded calls that begin with prefix, in order.
    std::vector<std::string> recordedwith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : view.calls()) {
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        }
        return found;
    }
    // The selection of a folder in the source tree while no operation runs.
    void selectsourcefolder(const std::string& folder) {
        control.selections().picksourcefolder(folder);
    }
    // The selection of an archive in the file list.
    void selectarchive(const std::string& folder, const std::string& name) {
        control.selections().pickarchive(folder + "/" + name);
    }

    // The user log so far: closed to flush it, then opened again.
    std::string userlog() {
        state.logs.closeuserlog();
        std::string log = readfile("morvalenlog.txt");
        state.logs.openuserlog();
        return log;
    }
    // The two lines of the last zip or unzip entry of the user log.
    std::pair<std::string, std::string> lastactivity() {
        const std::string log = userlog();
        std::vector<std::string> lines;
        for (size_t begin = 0, end; (end = log.find("\r\n", begin)) != std::string::npos;
             begin = end + 2) {
            lines.push_back(log.substr(begin, end - begin));
        }
        for (size_t i = lines.size(); i-- > 1;) {
            if (lines[i].find(" type processus in mode : ") != std::string::npos ||
                lines[i].find(" type threads in mode : ") != std::string::npos) {
                return {lines[i - 1], lines[i]};
            }
        }
        return {};
    }

    operations::TMainControl control{state};
};

}  // namespace morvalen::tests
