// What the host layer's common rooms give one another. Only host/ includes this.
#pragma once

namespace host {

// Asks the host whether standard output is a terminal, and lets its stream follow: at start,
// before anything is written (host::start()).
void follow_standard_output();

} // namespace host
