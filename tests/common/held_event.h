#pragma once
// Whether anyone still holds a named event.

#include <string>

#include "platform/events.h"

namespace morvalen::tests {

// The registry keeps only weak references, so a fresh look-up under the name is
// shared with someone else exactly when the event is still held.
inline bool eventheld(const std::string& name) {
    return platform::createevent(name).use_count() > 1;
}

}  // namespace morvalen::tests
