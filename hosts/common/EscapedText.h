// Escaping of control characters in every message of the hosts (file names,
// preset names, values read from files, libsndfile's messages) and in
// `preset show`: the same helper the preferences store uses, so that there
// is one (see platform/CoreFoundation/CFEscapedText.h). Header only; any
// context but the audio thread.
#pragma once

#include "platform/CoreFoundation/CFEscapedText.h"

namespace pelorin::text {

using cf_text::escape_control_characters;

} // namespace pelorin::text
