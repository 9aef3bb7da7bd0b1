#pragma once
// A view double for tests: records every call, in order, as a readable line such
// as "statuspanel 0 : reading file tree ..." or "confirm okcancel : caption : text",
// and answers confirmations from a scripted queue (false once the queue is empty).
// Calls that other threads want run on the main thread wait in a queue that the
// test's thread runs whenever it waits for them.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "control/main_thread_dispatcher.h"
#include "control/view.h"

namespace morvalen::tests {

class RecordingView : public control::OperationView {
  public:
    void setstatuspanel(int index, const std::string& text) override {
        record("statuspanel " + std::to_string(index) + " : " + text);
    }
    void setedtstarttime(const std::string& text) override { record("edtstarttime : " + text); }
    void setedtendtime(const std::string& text) override { record("edtendtime : " + text); }
    void setedtduration(const std::string& text) override { record("edtduration : " + text); }
    void setedtdurationsec(const std::string& text) override { record("edtdurationsec : " + text); }
    void setedtnbfiles(const std::string& text) override { record("edtnbfiles : " + text); }
    void setedtcurrentrep(const std::string& text) override { record("edtcurrentrep : " + text); }
    void setpboverallposition(int position) override {
        record("pboverall position : " + std::to_string(position));
    }
    void setpboverallmax(int maximum) override {
        record("pboverall max : " + std::to_string(maximum));
    }
    void setpbfileposition(int position) override {
        record("pbfile position : " + std::to_string(position));
    }
    void setpbfilemax(int maximum) override { record("pbfile max : " + std::to_string(maximum)); }
    void steppbfile() override { record("pbfile step"); }
    void showmessage(const std::string& text, control::MessageKind kind) override {
        record("message " + kindname(kind) + " : " + text);
    }
    bool confirm(const std::string& caption, const std::string& text,
                 control::ConfirmButtons buttons) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("confirm " + buttonsname(buttons) + " : " + caption + " : " + text);
        if (answers_.empty()) return false;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void setedtarchivename(const std::string& text) override { record("edtarchivename : " + text); }
    void setselectionssummary(const std::string& text, uint32_t colour, int fontsize) override {
        record("edtmadeselections : " + text + " : colour " + std::to_string(colour) + " : size " +
               std::to_string(fontsize));
    }
    void setselectionssummarytext(const std::string& text) override {
        record("edtmadeselections : " + text);
    }
    void setwarning(const std::string& text) override { record("lblwarning : " + text); }
    void setstartenabled(bool mainprocess, bool threads) override {
        record("enabstart : " + flag(mainprocess) + " " + flag(threads));
    }
    void setstartcaptions(const std::string& mainprocess, const std::string& threads) override {
        record("captions : " + mainprocess + " " + threads);
    }
    void setthreadstartenabled(bool enabled) override { record("btnthstart : " + flag(enabled)); }
    void setexitenabled(bool enabled) override { record("btnexit : " + flag(enabled)); }
    void setrecursiveenabled(bool enabled) override { record("ckbrecursiv : " + flag(enabled)); }
    void showflatoption(bool showflat) override { record("flat shown : " + flag(showflat)); }
    void setlistarchiveenabled(bool enabled) override {
        record("mnulistarchive : " + flag(enabled));
    }
    void selectoperationitem(int index) override {
        record("lboperation : " + std::to_string(index));
    }
    void clearfilelistselection() override { record("filelist selection cleared"); }
    void unchecknetworkboxes() override { record("network boxes unchecked"); }
    void enabletreeviews(bool enabled) override { record("treeviews : " + flag(enabled)); }
    void createdestinationtree() override { record("destination tree created"); }
    void removedestinationtree() override { record("destination tree removed"); }
    void processmessages() override { record("processmessages"); }
    void runonmainthread(const std::function<void()>& call) override { dispatcher_.run(call); }
    void processmainthreadcalls() override { dispatcher_.pump(); }
    void waitformainthreadcall(int milliseconds) override {
        dispatcher_.waitforcall(milliseconds);
    }
    void wakemainthread() override { dispatcher_.wake(); }

    // Answers of the next confirmations, in order.
    void answer(bool yes) {
        std::lock_guard lock(mutex_);
        answers_.push_back(yes);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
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
        return "?";
    }
    static std::string buttonsname(control::ConfirmButtons buttons) {
        switch (buttons) {
            case control::ConfirmButtons::okcancel:
                return "okcancel";
            case control::ConfirmButtons::yesno:
                return "yesno";
            case control::ConfirmButtons::yesnocancel:
                return "yesnocancel";
        }
        return "?";
    }
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    control::MainThreadDispatcher dispatcher_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::deque<bool> answers_;
};

}  // namespace morvalen::tests
