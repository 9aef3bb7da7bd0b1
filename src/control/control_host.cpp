/*
 * Connects the engine's host callbacks to the shared ProgramState. Progress pulses go to the
 * progress tracker, outcomes and the failed file to the operation values, log lines to the logs
 * under their switches, and error boxes and password questions to the view. Each callback reads or
 * writes the state at once, so the state sees the engine's order of calls. The only state of the
 * host's own is the skip-encrypted flag, which lasts as long as this host.
 */
#include "control/control_host.h"

#include "control/program_state.h"

namespace morvalen::control {

using engine::LogChannel;

// Each channel maps to its own switch; a channel value outside the enumeration gets false.
bool ControlHost::wants(LogChannel channel) const {
    const support::Switches& s = state_.switches;
    switch (channel) {
        case LogChannel::user:
            return s.userlogenabled;
        case LogChannel::error:
            return s.errorlogenabled;
        case LogChannel::debug:
            return s.debuglogenabled;
        case LogChannel::progress:
            return s.progresslogenabled;
        case LogChannel::archiver:
            return s.archiverlogenabled;
    }
    return false;
}

void ControlHost::log(LogChannel channel, const std::string& line) {
    // The engine's user lines are its problems; the first one is kept even without a log.
    if (channel == LogChannel::user && state_.operation.firstproblem.empty()) {
        state_.operation.firstproblem.set(line);
    }
    if (!wants(channel)) return;
    // The flush switch reaches only the error, debug and progress writers; the user and archiver
    // writes do not take it.
    const bool flush = state_.switches.flushlogs;
    switch (channel) {
        case LogChannel::user:
            state_.logs.writeuserlog(line);
            break;
        case LogChannel::error:
            state_.logs.writeerrorlog(line, flush);
            break;
        case LogChannel::debug:
            state_.logs.writedebuglog(line, flush);
            break;
        case LogChannel::progress:
            state_.logs.writecountedprogressline(line, flush);
            break;
        case LogChannel::archiver:
            state_.logs.writearchiverlog(line);
            break;
    }
}

void ControlHost::showerror(const std::string& text) {
    if (state_.switches.errordialogs) state_.view().showmessage(text, MessageKind::error);
}

void ControlHost::progress(engine::Phase phase) {
    // The phase is shown before it is recorded as the tracker's current phase.
    state_.progresstrack.showphase(phase);
    state_.progresstrack.setphase(phase);
}
void ControlHost::progress(engine::SubPhase subphase) {
    state_.progresstrack.setsubphase(subphase);
}
void ControlHost::filecount(int32_t count) {
    state_.progresstrack.setfilecount(count);
}
void ControlHost::currentfile(int32_t index) {
    state_.progresstrack.setcurrentfile(index);
}
void ControlHost::currentfolder(const std::string& folder) {
    state_.operation.currentfolder.set(folder);
}
void ControlHost::archiveopened() {
    state_.progresstrack.setarchiveopen(true);
}

void ControlHost::archivecommitted() {
    state_.operation.archivecommitted = true;
}

void ControlHost::note(engine::Outcome outcome) {
    switch (outcome) {
        case engine::Outcome::error:
            state_.operation.operationerror = true;
            break;
        case engine::Outcome::unopened:
        case engine::Outcome::changed:
            // Not archived as it stood: counted with the files not processed.
            ++state_.operation.unopenedcount;
            break;
        case engine::Outcome::fat32volume:
            // A flag set to 1, not a count: several FAT32 notes leave the same value.
            state_.operation.fat32indicator = 1;
            break;
    }
}
void ControlHost::failed(const std::string& path) {
    state_.operation.failedfile.set(path);
}
std::string ControlHost::failedfile() const {
    return state_.operation.failedfile.get();
}

bool ControlHost::stoprequested() const {
    return state_.run.abortrequested;
}

engine::Password ControlHost::password(const std::string& entry, bool wrong) {
    // Once the view returns no password, every later entry gets nullptr without a question. The
    // wrong flag is passed on so that the view can ask again after a bad password.
    if (skipencrypted_) return nullptr;
    engine::Password password = state_.view().askpassword(entry, wrong);
    skipencrypted_ = !password;
    return password;
}

}  // namespace morvalen::control
