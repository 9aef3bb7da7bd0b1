#pragma once
// The folder listing's options as data: the six options, their captions, the reset
// presets, and the model the options window binds to.

#include <array>
#include <cstdint>
#include <string>

#include "control/program_state_fwd.h"

namespace morvalen::listings {

inline constexpr int listoptioncount = 6;
using ListOptionValues = std::array<bool, listoptioncount>;

// The options by number. Options 3 and 4 govern symbolic links and hidden folders,
// while the check boxes at those places read "hidden directories" and "symbolik
// links": the captions keep their places.
inline constexpr int opthiddenfiles = 0;
inline constexpr int optsystemfiles = 1;
inline constexpr int opthiddensystemfiles = 2;
inline constexpr int optsymboliclinks = 3;
inline constexpr int opthiddenfolders = 4;
inline constexpr int optfilesfolders = 5;  // enter folders named "..._file?"

inline constexpr std::array<const char*, listoptioncount> listoptioncaptions = {
    "hidden files",       "system files",   "hidden + system files",
    "hidden directories", "symbolik links", "_files directories"};

// The reset presets, in the order of the radio group.
enum class ListPreset : int32_t { standard, asarchiving, allchecked, allunchecked };
inline constexpr std::array<const char*, 4> listpresetcaptions = {"default", "as archiving",
                                                                  "all checked", "all unchecked"};
ListOptionValues presetvalues(ListPreset preset);

// The program-wide options as a value.
ListOptionValues currentlistoptions(const control::ProgramState& state);

// What the options window "options de listing" shows and does: it opens with the
// "default" preset applied whatever the current options; "ok" gives the six check
// boxes to the program-wide options and leaves the window open.
class TListOptionsModel {
  public:
    static constexpr const char* caption = "options de listing";

    explicit TListOptionsModel(control::ProgramState& state);

    bool checked(int option) const { return checks_.at(static_cast<size_t>(option)); }
    void setchecked(int option, bool value) { checks_.at(static_cast<size_t>(option)) = value; }
    const ListOptionValues& checks() const { return checks_; }
    ListPreset preset() const { return preset_; }

    // The radio group: selects a preset and applies it to the check boxes.
    void resetradiogrpClick(ListPreset preset);
    void btnokClick();

  private:
    control::ProgramState& state_;
    ListOptionValues checks_{};
    ListPreset preset_ = ListPreset::standard;
};

}  // namespace morvalen::listings
