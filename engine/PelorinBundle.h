// The engine's bundle: the folder the engine looks its editor up in. When the
// engine library is loaded, the folder of the module that holds PelorinEntry
// (the LV2 bundle folder for the plugin, the program's folder otherwise) is
// registered under kBundleIdentifier, unless the environment variable
// PELORIN_BUNDLE_DIR names another folder. Hosts and tests may point the
// bundle elsewhere with register_bundle_folder.
#pragma once

#include <string>

namespace pelorin {

// Registers folder as the engine's bundle; false for a null or empty path.
// Host thread (not the audio thread: it allocates).
bool register_bundle_folder(const char* folder);

// The folder holding the shared object or program that contains the engine,
// or an empty string when it cannot be found. Any thread but the audio thread.
std::string engine_module_folder();

// Registers PELORIN_BUNDLE_DIR if set and not empty, else the module folder;
// returns the folder registered (empty if none). Runs once at load; may be
// called again to re-read the environment. Host thread.
std::string register_default_bundle_folder();

} // namespace pelorin
