#pragma once
// A threaded operation over a fresh program state: a view that also runs the
// main-thread calls the operation's threads post, watchers of the worker's events
// and states, and waits that fail a test instead of hanging it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/held_event.h"
#include "common/zip_testkit.h"
#include "control/operation_events.h"
#include "control/program_state.h"
#include "operations/operations_fixture.h"
#include "operations/threaded_start.h"
#include "platform/events.h"

namespace morvalen::tests {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Long enough for any run under ThreadSanitizer; a run that takes it has hung.
inline constexpr int kLimitMs = 30'000;

// Waits on any thread until done holds; false after the limit.
inline bool eventually(const std::function<bool()>& done, int milliseconds = kLimitMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The recording view with one more trick: after a given number of file-bar steps
// (one per entry the writer or the reader starts) it requests the stop, as a user
// closing the window at that moment would.
class ThreadsView : public RecordingView {
  public:
    explicit ThreadsView(control::ProgramState& state) : state_(state) {}
    void showprogress(const control::Progress& progress) override {
        RecordingView::showprogress(progress);
        if (progress.nextfile && ++steps_ == stopatstep) state_.run.abortrequested = true;
    }
    // Or when the activity panel shows a given text (the main process shows each phase).
    void showstatus(control::StatusPart part, const std::string& text) override {
        RecordingView::showstatus(part, text);
        if (part == control::StatusPart::activity && !stoponactivity.empty() &&
            text == stoponactivity) {
            state_.run.abortrequested = true;
        }
    }
    std::string stoponactivity;  // set before the start
    // The stop is requested while the start asks its confirmation.
    bool ask(control::Question question, const std::string& caption,
             const std::string& text) override {
        if (stopwhenconfirming) state_.run.abortrequested = true;
        return RecordingView::ask(question, caption, text);
    }
    std::atomic<int> stopatstep{0};
    std::atomic<bool> stopwhenconfirming{false};

  private:
    control::ProgramState& state_;
    std::atomic<int> steps_{0};
};

class ThreadsFixture : public OperationsFixture {
  protected:
    ThreadsFixture() {
        state.attachview(&tview);
        state.logs.openuserlog();
        state.run.mainstate = control::MainState::idle;
        source = (workdir.path() / "My src").string();
        writefile(fs::path(source) / "a.txt", "alpha");
        writefile(fs::path(source) / "z.txt", compressibletext(3000, 1));
        writefile(fs::path(source) / ".hidden", "hidden, still archived");
        writefile(fs::path(source) / "sub" / "b.txt", "bravo");
        writefile(fs::path(source) / "sub" / "deeper" / "c.txt", randombytes(70'000, 2));
    }
    ~ThreadsFixture() override {
        EXPECT_TRUE(threaded.waitforend(kLimitMs));
        state.attachview(nullptr);
    }

    // Starts and waits for the end of every thread of the operation.
    bool run() {
        threaded.btnthstartClick();
        return threaded.waitforend(kLimitMs);
    }

    // Records the worker's events and states. With pace, the worker waits after each
    // event until the display thread has shown it, so that every phase is seen.
    void watch(bool pace) {
        facade::WorkerHooks hooks;
        hooks.eventset = [this, pace](const std::string& event) {
            size_t shown = 0;
            {
                std::lock_guard lock(watchmutex_);
                events_.push_back(event);
                shown = events_.size();
            }
            if (pace && event != control::evterminated) {
                EXPECT_TRUE(eventually([&] { return positions().size() >= shown; })) << event;
            }
            if (onevent) onevent(event);
        };
        hooks.statechanged = [this](int32_t value) {
            std::lock_guard lock(watchmutex_);
            states_.push_back(value);
        };
        threaded.setworkerhooks(std::move(hooks));
    }
    Calls events() {
        std::lock_guard lock(watchmutex_);
        return events_;
    }
    std::vector<int32_t> states() {
        std::lock_guard lock(watchmutex_);
        return states_;
    }

    Calls recorded(const std::string& prefix) const {
        Calls found;
        for (const std::string& call : tview.calls()) {
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        }
        return found;
    }
    std::vector<int> positions() const {
        std::vector<int> found;
        for (const std::string& call : recorded("progress overall : ")) {
            found.push_back(std::stoi(call.substr(call.rfind(' ') + 1)));
        }
        return found;
    }
    std::string last(const std::string& prefix) const {
        const Calls found = recorded(prefix);
        return found.empty() ? std::string() : found.back();
    }

    // Nothing of the operation is left: no thread, no event held by anyone.
    void expectnothingleft() {
        EXPECT_FALSE(threaded.running());
        for (const char* name : {control::evstarted, control::evended, control::evterminated,
                                 control::evexetron, control::evnever}) {
            EXPECT_FALSE(tests::eventheld(name)) << name;
        }
    }

    std::string archivename() const { return "My_src_73996167205123_morvalen.zip"; }

    ThreadsView tview{state};
    std::string source;
    std::function<void(const std::string&)> onevent;  // after the watcher, worker thread
    operations::TThreadedOperation threaded{state, control};

  private:
    std::mutex watchmutex_;
    Calls events_;
    std::vector<int32_t> states_;
};

}  // namespace morvalen::tests
