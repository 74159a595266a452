// The pop-up entry inside the real editor, as its layout builds it: a
// double click on a readout opens the entry over it, a typed number and
// Return set the engine's parameter, a number out of range is refused and
// Escape leaves everything as it was.
#include "editor/FNPelorinView.h"
#include "editor/FNPelorinViewFactory.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Puts one initialized unit, the editor its factory builds and a window holding that editor on an
// off-screen server. Tests send mouse and key events through server_, then call pump() to run
// pending run loop work before they read the readout or the unit. clock_ stamps each event and
// only moves forward, and view_ is borrowed from the window, which owns the view.
class EntryInTheEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        // Preferences in a private folder, never the user's.
        folder_ = fs::temp_directory_path() / ("pelorin-entry-prefs-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id is emptied, so the editor starts
        // without stored preferences.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);

        ASSERT_EQ(AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, &unit_),
                  noErr);
        const AudioStreamBasicDescription format =
            AudioStreamBasicDescriptionMakeCanonical(48000, 2);
        // Both scopes get the same stereo format while the unit is still uninitialized, because an
        // Audio Unit's format is settled before AudioUnitInitialize.
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            ASSERT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0,
                                           &format, sizeof format),
                      noErr);
        ASSERT_EQ(AudioUnitInitialize(unit_), noErr);
        pump();
        FNPelorinViewFactory factory{NSBundle(PELORIN_EDITOR_RESOURCES)};
        std::unique_ptr<NSView> view = factory.uiViewForAudioUnit(unit_, CGSizeMake(0, 0));
        ASSERT_NE(view, nullptr);
        // Taken before the move into the window below; the pointer stays good until window_ is
        // reset.
        view_ = static_cast<FNPelorinView*>(view.get());
        const CGRect f = view->frame();
        window_ = std::make_unique<NSWindow>(CGRectMake(200, 150, f.size.width, f.size.height),
                                             NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
                                             &server_);
        window_->setContentView(std::move(view));
        window_->makeKeyAndOrderFront(nullptr);
        pump();
    }
    void TearDown() override {
        // The window, and the editor in it, goes before the unit, so the editor is torn down while
        // its unit handle still exists. unit_ stays null if SetUp failed to create it.
        server_.runIdlePass();
        window_.reset();
        if (unit_)
            AudioComponentInstanceDispose(unit_);
        if (old_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        fs::remove_all(folder_);
    }
    static void pump() { CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode); }
    float unit_value(std::uint32_t id) {
        // The start value lies far outside the ranges used here, so a failed read cannot pass for
        // a real one.
        float v = -12345;
        EXPECT_EQ(AudioUnitGetParameter(unit_, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    // The point is converted to window coordinates, which the server expects. From the initial
    // clock of 5 the presses fall at 6.1 and 6.22, close enough to count as one double click.
    void double_click(FN_Pelorin_Parameter_Control_View& r) {
        const CGPoint p = r.convertPointToView(CGPointMake(20, 10), nullptr);
        clock_ += 1; // never part of an earlier multiple click
        for (int i = 0; i < 2; ++i) {
            server_.postMouseDown(*window_, p, clock_ += 0.1);
            server_.postMouseUp(*window_, p, clock_ += 0.02);
        }
    }
    // Keys go to whichever window is key, so after a double click they reach the pop-up. A failed
    // assertion here ends only this helper, not the calling test.
    void type(const std::string& keys) {
        NSWindow* key = server_.keyWindow();
        ASSERT_NE(key, nullptr);
        for (char k : keys)
            server_.postKeyDown(*key, std::string(1, k), clock_ += 0.01);
    }

    fs::path folder_;
    std::string old_;
    AudioComponentInstance unit_ = nullptr;
    // Declared before window_ and so destroyed after it; the window is built with this server's
    // address.
    NSOffscreenWindowServer server_;
    std::unique_ptr<NSWindow> window_;
    FNPelorinView* view_ = nullptr;
    double clock_ = 5;
};

TEST_F(EntryInTheEditor, ATypedNumberSetsTheParameterAndARefusedOneDoesNot) {
    FN_Pelorin_Parameter_Control_View* dry = view_->_output_dry_level_parameter;
    ASSERT_NE(dry, nullptr);
    ASSERT_EQ(dry->pop_up_view(), view_->_text_entry_popup_view);
    double_click(*dry);
    FN_Pelorin_Pop_Up_Window* w = dry->pop_up_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isKeyWindow());
    // Over the readout's lower-left corner on the screen.
    const CGPoint corner = dry->convertPointToView(dry->bounds().origin, nullptr);
    // The editor window's origin is (200, 150), so a corner at (30, 40) in window coordinates
    // would put the panel at (230, 190).
    EXPECT_EQ(w->frame().origin.x, 200 + corner.x);
    EXPECT_EQ(w->frame().origin.y, 150 + corner.y);
    // The carriage return is the Return key. -12.25 has an exact binary form, so the readout's
    // double and the unit's float can be compared for equality.
    type("-12.25\r");
    pump();
    EXPECT_EQ(dry->pop_up_window(), nullptr);
    EXPECT_EQ(dry->current_value(), -12.25);
    EXPECT_EQ(unit_value(0), -12.25f);
    // Dry level runs from -80 to 0: 5 is refused, the panel stays, says why.
    double_click(*dry);
    ASSERT_NE(dry->pop_up_window(), nullptr);
    type("5\r");
    pump();
    EXPECT_NE(dry->pop_up_window(), nullptr)
        << view_->_text_entry_popup_view->entry_field()->stringValue() << " "
        << dry->current_value();
    EXPECT_FALSE(view_->_text_entry_popup_view->refusal_message().empty());
    // Escape closes the panel without committing the refused 5: the unit keeps -12.25 and the
    // editor's window becomes key again.
    type("\x1b");
    pump();
    EXPECT_EQ(dry->pop_up_window(), nullptr);
    EXPECT_EQ(unit_value(0), -12.25f);
    EXPECT_TRUE(window_->isKeyWindow());
}

} // namespace
