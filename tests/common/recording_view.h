/*
 * Implements the operation view so that a test can check, as plain strings, what the program told
 * its window. Every call is recorded under mutex_ through record, except ask, which records and
 * takes the next scripted answer under a single lock, so that two threads asking at once get
 * different answers. Main-thread calls are passed straight to a MainThreadDispatcher. calls(),
 * answer() and clear() let the test read what was recorded, script answers and reset the record.
 */
#pragma once
// A view double for tests: records every call, in order, as a readable line such
// as "status activity : reading file tree ..." or "ask nonrecursive : caption : text",
// and answers questions from a scripted queue (false once the queue is empty).
// Calls that other threads want run on the main thread wait in a queue that the
// test's thread runs whenever it waits for them.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/main_thread_dispatcher.h"
#include "control/view.h"

namespace morvalen::tests {

class RecordingView : public control::OperationView {
  public:
    void showstatus(control::StatusPart part, const std::string& text) override {
        record("status " + partname(part) + " : " + text);
    }
    // One line per field given, in the order of TimingTexts: "timing end : 10:02:03".
    void showtiming(const control::TimingTexts& texts) override {
        // Pairs each optional with its label, so absent fields are skipped and present ones are
        // logged in a fixed order; durationseconds is labelled durationsec. For example, setting
        // only end and files gives two lines, "timing end : …" and then "timing files : …".
        const std::pair<const char*, const std::optional<std::string>*> fields[] = {
            {"begin", &texts.begin},       {"end", &texts.end},
            {"duration", &texts.duration}, {"durationsec", &texts.durationseconds},
            {"files", &texts.files},
        };
        for (const auto& [name, text] : fields) {
            if (*text) record(std::string("timing ") + name + " : " + **text);
        }
    }
    // One line per value given, in the order of Progress: "progress overall : 5".
    void showprogress(const control::Progress& progress) override {
        if (progress.overall) record("progress overall : " + std::to_string(*progress.overall));
        if (progress.filecount) {
            record("progress filecount : " + std::to_string(*progress.filecount));
        }
        if (progress.file) record("progress file : " + std::to_string(*progress.file));
        // nextfile is only a marker, so its line carries no value.
        if (progress.nextfile) record("progress next file");
        if (progress.folder) record("progress folder : " + *progress.folder);
    }
    void showmessage(const std::string& text, control::MessageKind kind) override {
        record("message " + kindname(kind) + " : " + text);
    }
    bool ask(control::Question question, const std::string& caption,
             const std::string& text) override {
        // Locked directly instead of through record, which would lock mutex_ a second time; one
        // lock covers both the recording and the pop.
        std::lock_guard lock(mutex_);
        calls_.push_back("ask " + questionname(question) + " : " + caption + " : " + text);
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void showarchive(const std::string& text) override { record("archive : " + text); }
    // Without a style the line is the text alone; with one, the colour and the font size are
    // appended as numbers.
    void showsummary(const std::string& text, std::optional<control::SummaryStyle> style) override {
        if (!style) {
            record("summary : " + text);
            return;
        }
        record("summary : " + text + " : colour " + std::to_string(style->colour) + " : size " +
               std::to_string(style->fontsize));
    }
    void showwarning(const std::string& text) override { record("warning : " + text); }
    void clearwarning() override { record("warning cleared"); }
    void allowstarts(bool mainprocess, bool threads) override {
        record("starts : " + flag(mainprocess) + " " + flag(threads));
    }
    void allowthreadstart(bool allowed) override { record("thread start : " + flag(allowed)); }
    void allowexit(bool allowed) override { record("exit : " + flag(allowed)); }
    void allowfolderchoice(bool allowed) override { record("folder choice : " + flag(allowed)); }
    void showoptions(control::OptionsLayout layout) override {
        record(std::string("options : ") +
               (layout == control::OptionsLayout::zip ? "zip" : "unzip"));
    }
    void showoperation(control::OperationItem item) override {
        // Looked up by the enumerator's integer value, as questionname and partname do.
        static const char* const names[] = {"zip", "unzip", "listarchive", "listfolder"};
        record(std::string("operation : ") + names[static_cast<int>(item)]);
    }
    void clearfileselection() override { record("file selection cleared"); }
    void clearnetworkchoices() override { record("network choices cleared"); }
    void showdestinationtree(bool shown) override {
        record(shown ? "destination tree shown" : "destination tree removed");
    }
    void processmessages() override { record("processmessages"); }
    // These four calls only forward to dispatcher_ and are not recorded.
    void runonmainthread(const std::function<void()>& call) override { dispatcher_.run(call); }
    void processmainthreadcalls() override { dispatcher_.pump(); }
    void waitformainthreadcall(int milliseconds) override { dispatcher_.waitforcall(milliseconds); }
    void wakemainthread() override { dispatcher_.wake(); }

    // Answers of the next confirmations, in order.
    void answer(bool yes) {
        // Answers are used first in, first out, so they are queued before the calls that ask.
        std::lock_guard lock(mutex_);
        answers_.push_back(yes);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the test can inspect it while other threads go on recording.
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Only the recorded calls are cleared; answers not yet used stay queued.
        calls_.clear();
    }

  private:
    static std::string flag(bool value) { return value ? "on" : "off"; }
    static std::string kindname(control::MessageKind kind) {
        switch (kind) {
            case control::MessageKind::plain:
                return "plain";
            case control::MessageKind::information:
                return "information";
            case control::MessageKind::warning:
                return "warning";
            case control::MessageKind::error:
                return "error";
        }
        // Reached only for a value outside the four listed kinds.
        return "?";
    }
    // The enumerators' names, in their order.
    static std::string questionname(control::Question question) {
        static const char* const names[] = {"nonrecursive", "replacearchive", "selections",
                                            "extractfolder", "closing"};
        return names[static_cast<int>(question)];
    }
    static std::string partname(control::StatusPart part) {
        static const char* const names[] = {"activity", "figures", "safemode", "outcome"};
        return names[static_cast<int>(part)];
    }
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    control::MainThreadDispatcher dispatcher_;
    // mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::deque<bool> answers_;
};

}  // namespace morvalen::tests
