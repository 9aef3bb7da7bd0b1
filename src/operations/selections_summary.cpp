// The selections summary: what a start would do, shown on one line and asked first.

#include <algorithm>
#include <cmath>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "operations/main_control.h"
#include "operations/start_preparation.h"
#include "support/messages.h"

namespace morvalen::operations {

using control::message;
using control::OperationView;
using support::Msg;

namespace {

// Upper bound of the summary's font size: a short summary never grows past it, whatever the
// field's width.
constexpr int kMaxSummaryFont = 13;

// Characters, not bytes: the summary holds UTF-8 paths.
size_t charactercount(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
    // once. For example, "é" is 0xC3 0xA9; 0xA9 & 0xC0 is 0x80, so only 0xC3 counts and the result
    // is 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// No operation yet counts as the zip side, so an idle window's summary shows the places a zip
// would use.
bool zipside(int32_t operation) {
    return operation == control::opvoid || operation == control::opzip;
}

}  // namespace

// Picks the size at which the text fits in the field: 1.5 × width / characters, capped at 13 and
// rounded to the nearest integer. For example, width 600 with 100 characters gives 9.0, so 9; 40
// characters give 22.5, capped to 13. An empty text takes the cap, and the zero is never divided
// by.
int summaryfontsize(int fieldwidth, size_t characters) {
    if (characters == 0) return kMaxSummaryFont;
    const double size = std::min(fieldwidth * 1.5 / static_cast<double>(characters),
                                 static_cast<double>(kMaxSummaryFont));
    return static_cast<int>(std::nearbyint(size));
}

// Shapes the window for the current operation: its options layout, the threaded start, the
// operation item and the destination tree. Then it clears the file selection and the warning and
// rebuilds the summary's operation part. Listings and other codes fall to the default and only get
// that final clearing.
void TMainControl::operationchanged() {
    OperationView& view = state_.view();
    const control::Selections& selections = state_.selections;
    const control::Operation current = state_.operationtrack.current();
    const control::Operation previous = state_.operationtrack.previous();
    switch (current) {
        case control::opvoid:
        case control::opzip:
            view.showoptions(control::OptionsLayout::zip);
            if (current == control::opzip && selections.fullarchivelisting) {
                view.allowthreadstart(false);
            }
            view.showoperation(control::OperationItem::zip);
            // After a listing the previous code is no longer unzip: the tree that an
            // unzip left goes all the same.
            if (previous == control::opunzip || !selections.treeextractfolder.empty()) {
                view.showdestinationtree(false);
                selections_.closedestinationtree();
            }
            break;
        case control::opunzip: {
            // Without an archive the window stays exactly as it was.
            if (!archiveselected()) return;
            view.showoptions(control::OptionsLayout::unzip);
            if (selections.fullarchivelisting) view.allowthreadstart(true);
            view.showoperation(control::OperationItem::unzip);
            // Whatever came before (a listing too), an unzip has its destination tree.
            // The new tree opens on the source tree's folder.
            const bool newtree = previous == control::opvoid || previous == control::opzip ||
                                 previous == control::optounzip ||
                                 selections.treeextractfolder.empty();
            // When the tree was already shown by an unzip or a listing and still holds a folder,
            // it stays; opendestinationtree(false) keeps that folder instead of taking the source
            // tree's.
            if (newtree) view.showdestinationtree(true);
            selections_.opendestinationtree(newtree);
            break;
        }
        default:
            break;
    }
    view.clearfileselection();
    view.clearwarning();
    showselections(SummaryPart::operation);
}

// Rebuilds only the asked part of the summary, then fills an empty destination whatever part was
// asked. The start is enabled only when operation, source and destination are all non-empty. The
// line is drawn in the complete or incomplete colour and, in a test run, logged.
void TMainControl::showselections(SummaryPart part) {
    const control::Selections& selections = state_.selections;
    const control::Operation current = state_.operationtrack.current();
    const bool zip = zipside(current);
    if (part == SummaryPart::operation) {
        summaryoperation_.clear();
        control::operationname(current, summaryoperation_);
        if (current == control::oplistarchive || current == control::oplistfolder) {
            summaryoperation_.clear();
        }
    } else if (part == SummaryPart::source) {
        // An unzip's source in the summary is its archive path, not a folder.
        state_.operation.summarysource.set(zip ? zipplaces(state_).source
                                               : selections.sourcearchivepath.get());
    } else if (part == SummaryPart::destination) {
        state_.operation.summarydestination.set(zip ? zipplaces(state_).destination
                                                    : selections.extractfolder.get());
    }
    if (summaryoperation_.empty()) summaryoperation_ = "ZIP";
    if (state_.operation.summarydestination.empty()) {
        if (zip) {
            state_.operation.summarydestination.set(zipplaces(state_).destination);
        } else if (current == control::opunzip) {
            state_.operation.summarydestination.set(selections.extractfolder.get());
        }
    }

    const std::string source = state_.operation.summarysource.get();
    const std::string destination = state_.operation.summarydestination.get();
    const bool complete = !summaryoperation_.empty() && !source.empty() && !destination.empty();
    enabstart(complete);
    const std::string text = "-----OP : " + summaryoperation_ + " -----source : " + source +
                             " -----destin. : " + destination;
    OperationView& view = state_.view();
    view.showsummary(
        text, control::SummaryStyle{complete ? summarycompletecolour : summaryincompletecolour,
                                    summaryfontsize(view.summarywidth(), charactercount(text))});
    if (state_.run.testrunactive) state_.logs.writeziptestlog("edtselections : " + text);
}

// Builds the question from the current operation. A zip shows its recursion, source and
// destination; anything else shows the archive and the tree's extract folder. Returns the view's
// answer, true to go on.
bool TMainControl::askselections() {
    const control::Selections& selections = state_.selections;
    std::string text = message(state_, Msg::selectionsapply);
    if (state_.operationtrack.current() == control::opzip) {
        text +=
            "\r\nRecursif : " + message(state_, selections.recursiveoption ? Msg::yes : Msg::no);
        text += "\r\nSource : " + selections.sourcefolder.get();
        text += "\r\nDestination : " + selections.destinationfolder.get();
    } else {
        text += "\r\nArchive : " + selections.sourcearchivepath.get();
        text += "\r\nExtrait vers : " + selections.treeextractfolder.get();
    }
    return state_.view().ask(control::Question::selections, message(state_, Msg::selectionscaption),
                             text);
}

}  // namespace morvalen::operations
