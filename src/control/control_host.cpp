#include "control/control_host.h"

namespace morvalen::control {

void ControlHost::setsubphase(int32_t subphase) {
    state_.progresstrack.setsubphase(subphase);
}
int32_t ControlHost::subphase() const {
    return state_.progresstrack.subphase();
}
void ControlHost::setphase(int32_t phase) {
    state_.progresstrack.setphase(phase);
}
void ControlHost::showphase(int32_t phase) {
    state_.progresstrack.showphase(phase);
}
void ControlHost::setfilecount(int32_t count) {
    state_.progresstrack.setfilecount(count);
}
void ControlHost::setcurrentfile(int32_t index) {
    state_.progresstrack.setcurrentfile(index);
}
void ControlHost::setarchiveopen(bool open) {
    state_.progresstrack.setarchiveopen(open);
}
std::string ControlHost::currentfolder() const {
    return state_.currentfolder.get();
}
void ControlHost::setcurrentfolder(const std::string& folder) {
    state_.currentfolder.set(folder);
}

bool ControlHost::abortrequested() const {
    return state_.abortrequested;
}
bool ControlHost::unzipoperation() const {
    return state_.operationtrack.current() == opunzip;
}

void ControlHost::seterrorflag() {
    state_.operationerror = true;
}
void ControlHost::setfat32indicator() {
    state_.fat32indicator = 1;
}
void ControlHost::setfailedfile(const std::string& path) {
    state_.failedfile.set(path);
}
std::string ControlHost::failedfile() const {
    return state_.failedfile.get();
}
void ControlHost::addunopened() {
    ++state_.unopenedcount;
}

bool ControlHost::userlogenabled() const {
    return state_.switches.userlogenabled;
}
void ControlHost::writeuserlog(const std::string& line) {
    if (userlogenabled()) state_.logs.writeuserlog(line);
}
bool ControlHost::errorlogenabled() const {
    return state_.switches.errorlogenabled;
}
void ControlHost::writeerrorlog(const std::string& line) {
    if (errorlogenabled()) state_.logs.writeerrorlog(line, state_.switches.flushlogs);
}
bool ControlHost::debuglogenabled() const {
    return state_.switches.debuglogenabled;
}
void ControlHost::writedebuglog(const std::string& line) {
    if (debuglogenabled()) state_.logs.writedebuglog(line, state_.switches.flushlogs);
}
bool ControlHost::progresslogenabled() const {
    return state_.switches.progresslogenabled;
}
void ControlHost::writeprogressline(const std::string& text) {
    if (progresslogenabled()) state_.logs.writecountedprogressline(text, state_.switches.flushlogs);
}
bool ControlHost::archiverlogenabled() const {
    return state_.switches.archiverlogenabled;
}
void ControlHost::writearchiverlog(const std::string& line) {
    if (archiverlogenabled()) state_.logs.writearchiverlog(line);
}

bool ControlHost::errordialogs() const {
    return state_.switches.errordialogs;
}
void ControlHost::showerror(const std::string& text) {
    if (errordialogs()) state_.view().showmessage(text, MessageKind::error);
}

}  // namespace morvalen::control
