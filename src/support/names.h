#pragma once
// Names the program derives from a folder path: archives, safe-mode logs, listings.

#include <string>

#include "platform/datetime.h"

namespace morvalen::support {

// The last folder name (platform::lastfoldername) with every blank turned into "_",
// "_", the time stamp of `when`, "_" and `suffix`: stampedname("/home/u/My Files", t,
// "morvalen.zip") is "My_Files_73996167205123_morvalen.zip".
std::string stampedname(const std::string& folder, platform::TDateTime when,
                        const std::string& suffix);

// The name ends with ".zip" in any letter case ("a.zip", "B.ZIP", "c.Zip").
bool haszipextension(const std::string& name);

}  // namespace morvalen::support
