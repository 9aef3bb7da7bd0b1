/*
 * Sets an operation event by name, creating it when nobody holds it.
 */
#include "control/operation_events.h"

#include "platform/events.h"

namespace morvalen::control {

void signalevent(const std::string& name) {
    platform::createevent(name)->set();
}

}  // namespace morvalen::control
