#include "listings/archive_listing.h"

#include <memory>

#include "control/activity_log.h"
#include "control/program_state.h"
#include "facade/allzip.h"
#include "listings/listing_file.h"

namespace morvalen::listings {
namespace {

// Releases the facade of a menu listing however the listing ends.
struct MenuFacade {
    control::ProgramState& state;
    bool created;
    ~MenuFacade() {
        if (created) state.releasecurrentfacade();
    }
};

}  // namespace

bool buildarchivelisting(control::ProgramState& state, bool frommenu) {
    if (state.run.testrunactive) return false;
    std::shared_ptr<facade::TAllZip> allzip;
    if (frommenu) {
        allzip = std::make_shared<facade::TAllZip>(state);
        state.setcurrentfacade(allzip);
        allzip->setarchivename(state.selections.archivepath.get());
    } else {
        allzip = state.currentfacade();
        if (!allzip) return false;
    }
    MenuFacade release{state, frommenu};

    const std::string archive = allzip->getarchivename();
    const std::string filename = listingfilename(archive);
    state.progresstrack.setphase(control::Phase::listarchivestart);
    state.progresstrack.showphase(control::Phase::listarchivestart);
    // Lines go to the file as they are made: a large archive's listing is never held.
    const bool written = writelistingfile(
        state, ListingKind::archive, "Listing of archive : " + archive,
        [&](const ListingSink& sink) { allzip->readarchivelistinfo(sink); }, {}, filename);
    // A zip's listing leaves the zip's own count; folder entries are not files.
    if (frommenu) state.operation.numberoffiles = facade::filecount(allzip->reader().entries());
    state.progresstrack.setphase(control::Phase::listarchivedone);
    state.progresstrack.showphase(control::Phase::listarchivedone);
    return written;
}

bool listselectedarchive(control::ProgramState& state) {
    state.view().showoperation(control::OperationItem::listarchive);
    state.operationtrack.setoperation(control::oplistarchive);
    const bool written = buildarchivelisting(state, true);
    if (state.switches.userlogenabled) {
        const platform::TDateTime now = state.now();
        control::logactivity(state, 0, 0, 0, "archive listing", "0", now, now);
    }
    state.view().showoperation(control::OperationItem::unzip);
    return written;
}

}  // namespace morvalen::listings
