// The per-run key that proves a bridge call comes from one of our own pages, and the start-up
// script that hands it to them.
#pragma once

#include <string>

namespace tilora {

// Any thread. 32 bytes from the system's random source, as 64 lowercase hex digits.
std::string make_bridge_key();

// Any thread. The script injected at document start into the top frame of our own pages: it
// defines the frozen `window.__TILORA__` (the key, and the entry points the core calls to
// deliver events and channel messages to the page library).
std::string bridge_start_script(const std::string& key);

}  // namespace tilora
