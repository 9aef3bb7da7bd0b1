#pragma once
// The program-wide switches of the logs and of the developer facilities. Any thread
// may read them; the main thread and the test window change them.

#include <atomic>

namespace morvalen::support {

struct Switches {
    std::atomic<bool> userlogenabled{true};
    std::atomic<bool> safemodelogenabled{false};
    std::atomic<bool> debuglogenabled{false};     // developer
    std::atomic<bool> errorlogenabled{false};     // developer
    std::atomic<bool> archiverlogenabled{false};  // developer
    std::atomic<bool> progresslogenabled{false};  // developer
    std::atomic<bool> filelistlogenabled{false};  // developer
    std::atomic<bool> recursionlogenabled{false};
    std::atomic<bool> testlogenabled{false};  // developer
    std::atomic<bool> testautostart{false};   // developer, the test window's detail switch
    std::atomic<bool> flushlogs{true};
    std::atomic<bool> errordialogs{true};
    std::atomic<bool> releaseconfiguration{true};

    // The shipped build runs with every developer switch off and error dialogs on.
    // Run once when the main window is created; does nothing while
    // releaseconfiguration is off.
    void applyreleaseconfiguration();
};

}  // namespace morvalen::support
