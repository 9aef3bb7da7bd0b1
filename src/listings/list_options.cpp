/*
 * Keeps the listing options as six booleans indexed by the opt constants. Presets give fixed sets,
 * the model holds the window's check boxes, and btnokClick copies them into the program-wide
 * settings that currentlistoptions reads back.
 */
#include "listings/list_options.h"

#include "control/program_state.h"

namespace morvalen::listings {

ListOptionValues presetvalues(ListPreset preset) {
    switch (preset) {
        case ListPreset::standard:
            // The standard preset checks only symbolic links and "_files" folders.
            return {false, false, false, true, false, true};
        case ListPreset::asarchiving:
            return {true, true, false, true, false, true};
        case ListPreset::allchecked:
            return {true, true, true, true, true, true};
        case ListPreset::allunchecked:
            // All unchecked falls through to the all-false value below.
            break;
    }
    return {};
}

ListOptionValues currentlistoptions(const control::ProgramState& state) {
    ListOptionValues values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = state.settings.listoptions[i];
    return values;
}

TListOptionsModel::TListOptionsModel(control::ProgramState& state) : state_(state) {
    resetradiogrpClick(ListPreset::standard);
}

void TListOptionsModel::resetradiogrpClick(ListPreset preset) {
    preset_ = preset;
    checks_ = presetvalues(preset);
}

void TListOptionsModel::btnokClick() {
    for (size_t i = 0; i < checks_.size(); ++i) state_.settings.listoptions[i] = checks_[i];
}

}  // namespace morvalen::listings
