// What the tests of the whole editor share: preferences in a private folder
// and the effect's unit, set up as a host sets it up before it asks for the
// editor.
#pragma once

#include <gtest/gtest.h>

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace main_view_test {

// Preferences in a private folder, never the user's: XDG_CONFIG_HOME names
// it while this lives and is as it was afterwards.
class PrivatePreferences {
  public:
    PrivatePreferences() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("pelorin-editor-prefs-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter_++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~PrivatePreferences() {
        if (had_old_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder_);
    }
    PrivatePreferences(const PrivatePreferences&) = delete;
    PrivatePreferences& operator=(const PrivatePreferences&) = delete;
    std::filesystem::path file() const { return folder_ / "pelorin" / "any-application.json"; }

  private:
    static inline int counter_ = 0;
    std::filesystem::path folder_;
    std::string old_;
    bool had_old_ = false;
};

// A new unit of the effect, stereo in and out at 48 kHz and initialized, in
// *unit (which the caller disposes of). Call under ASSERT_NO_FATAL_FAILURE.
inline void open_stereo_unit(AudioComponentInstance* unit) {
    ASSERT_EQ(AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, unit),
              noErr);
    const AudioStreamBasicDescription format = AudioStreamBasicDescriptionMakeCanonical(48000, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        ASSERT_EQ(AudioUnitSetProperty(*unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                       sizeof format),
                  noErr);
    ASSERT_EQ(AudioUnitInitialize(*unit), noErr);
}

} // namespace main_view_test
