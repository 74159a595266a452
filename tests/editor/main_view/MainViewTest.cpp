// The main view bound to a real engine through the kit, in-process: set-up
// defaults, the unit's values, gestures becoming parameter sets without
// echoes, host automation moving only the controls that show it, two
// editors on one unit, a unit that goes away, and the colour preferences.
#include "editor/FNPelorinView.h"
#include "editor/FNPelorinViewFactory.h"
#include "editor/FN_Pelorin_Color_Store.h"
#include "editor/FN_Pelorin_Editor_Registry.h"
#include "editor/FN_Pelorin_Preference_Controller.h"
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"

#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include "tests/editor/main_view/MainViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using main_view_test::open_stereo_unit;
using main_view_test::PrivatePreferences;

class MainView : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_stereo_unit(&unit));
        pump();
    }
    void TearDown() override {
        views.clear();
        if (unit)
            AudioComponentInstanceDispose(unit);
    }

    FNPelorinView& open() {
        FNPelorinViewFactory factory{NSBundle(PELORIN_EDITOR_RESOURCES)};
        std::unique_ptr<NSView> view = factory.uiViewForAudioUnit(unit, CGSizeMake(0, 0));
        EXPECT_NE(view, nullptr);
        views.push_back(std::move(view));
        return *static_cast<FNPelorinView*>(views.back().get());
    }
    static void pump() { CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode); }
    void host_sets(std::uint32_t id, float value) {
        const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
    }
    float unit_value(std::uint32_t id) {
        float v = -12345;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }

    PrivatePreferences preferences;
    AudioComponentInstance unit = nullptr;
    std::vector<std::unique_ptr<NSView>> views;
};

TEST_F(MainView, OpensWithTheSetUpDefaultsThenShowsTheUnitsValues) {
    host_sets(9, 120.0f);
    host_sets(3, 4.0f);
    pump();
    FNPelorinView& v = open();
    // Before the listener's first delivery: the set-up's values.
    ASSERT_NE(v._knob, nullptr);
    EXPECT_EQ(v._current_parameter_view, v._output_wet_level_parameter);
    EXPECT_TRUE(v._output_wet_level_parameter->is_selected());
    EXPECT_EQ(v._tap_point_menu->indexOfSelectedItem(), 2);
    EXPECT_EQ(v._effect_type_menu->indexOfSelectedItem(), 1);
    EXPECT_EQ(v._vibrato_one_depth_parameter->current_value(), 0.0);
    EXPECT_EQ(v._knob->current_value(), 0.0); // wet level's default
    // Each readout's configuration: (id, minimum, maximum, default, scale).
    struct Row {
        std::uint32_t id;
        double minimum, maximum, def;
        int scale;
        const char* description;
    };
    const Row rows[] = {
        {0, -80, 0, -80, 0, "Dry Level"},
        {1, -80, 0, 0, 0, "Wet Level"},
        {4, 0, 1, 0.5, 0, "Effect Width"},
        {5, 0, 20, 0, 2, "Oscillator Rate"},
        {6, -1, 1, 0.5, 0, "Feedback Level"},
        {7, 0, 10, 0, 2, "Forward Vibrato Rate"},
        {8, 0, 4500, 0, 2, "Forward Vibrato delay"},
        {9, 0, 500, 0, 2, "Forward Vibrato depth"},
        {10, 0, 10, 0, 2, "Feedback Vibrato Rate"},
        {11, 0, 4500, 0, 2, "Feedback Vibrato delay"},
        {12, 0, 500, 0, 2, "Feedback Vibrato depth"},
        {13, 0, 20, 0, 2, "Forward Vibrato FM Factor"},
        {14, 0, 20, 0, 2, "Forward Vibrato FM Index"},
        {15, 0, 20, 0, 2, "Feedback Vibrato FM Factor"},
        {16, 0, 20, 0, 2, "Feedback Vibrato FM Index"},
    };
    for (const Row& row : rows) {
        FN_Pelorin_Parameter_Control_View* r = v.readout_for(row.id);
        ASSERT_NE(r, nullptr) << row.id;
        EXPECT_EQ(r->parameter_number(), row.id);
        EXPECT_EQ(r->minimum_value(), row.minimum) << row.id;
        EXPECT_EQ(r->maximum_value(), row.maximum) << row.id;
        EXPECT_EQ(r->default_value(), row.def) << row.id;
        EXPECT_EQ(r->scale_type(), row.scale) << row.id;
        EXPECT_EQ(r->description(), row.description);
        EXPECT_EQ(r->is_selected(), row.id == 1) << row.id;
    }
    // After one pass of the run loop: the unit's values.
    pump();
    EXPECT_EQ(v._vibrato_one_depth_parameter->current_value(), 120.0);
    EXPECT_EQ(v._effect_type_menu->indexOfSelectedItem(), 4);
    EXPECT_EQ(v._tap_point_menu->indexOfSelectedItem(), static_cast<int>(unit_value(2)));
    EXPECT_EQ(v._output_dry_level_parameter->current_value(), unit_value(0));
}

TEST_F(MainView, KnobTurnsSetTheBoundFmFactorWithoutAnEchoIntoTheEditor) {
    FNPelorinView& v = open();
    pump();
    v.parameter_view_selected(v._vibrato_one_fm_mod_frequency_parameter);
    EXPECT_EQ(v._current_parameter_view, v._vibrato_one_fm_mod_frequency_parameter);
    EXPECT_FALSE(v._output_wet_level_parameter->is_selected());
    EXPECT_EQ(v._knob->scale_type(), 2);
    v._knob->set_current_value(5.0);
    const double k = v._knob->current_value(); // 5 through the square-root scale
    EXPECT_NEAR(k, 5.0, 1e-9);
    v.knob_callback(v._knob);
    EXPECT_EQ(unit_value(13), static_cast<float>(k));
    EXPECT_EQ(v._vibrato_one_fm_mod_frequency_parameter->current_value(), k);
    EXPECT_EQ(v._vibrato_one_oscillator_response_view->modulation_factor(),
              static_cast<double>(static_cast<float>(k)));
    EXPECT_EQ(v._vibrato_two_oscillator_response_view->modulation_factor(),
              unit_value(15)); // untouched: the unit's value
    // An echo would bring 5 back into the readout.
    v._vibrato_one_fm_mod_frequency_parameter->set_current_value(1.0);
    pump();
    EXPECT_EQ(v._vibrato_one_fm_mod_frequency_parameter->current_value(), 1.0);
    // A knob callback from another sender, or with nothing bound, sets nothing.
    v.knob_callback(v._main_title);
    EXPECT_EQ(unit_value(13), static_cast<float>(k));
}

TEST_F(MainView, ReadoutEditsMoveTheKnobAndTheGraphAndSetTheParameter) {
    FNPelorinView& v = open();
    pump();
    FN_Pelorin_Parameter_Control_View* index = v._vibrato_two_fm_mod_index_parameter;
    v.parameter_view_selected(index);
    index->set_current_value(7.5);
    v.parameter_view_value_edited(index);
    EXPECT_EQ(unit_value(16), 7.5f);
    EXPECT_EQ(v._knob->current_value(), 7.5);
    EXPECT_EQ(v._vibrato_two_oscillator_response_view->modulation_index(), 7.5);
    // An unbound readout leaves the knob alone.
    v._output_dry_level_parameter->set_current_value(-12);
    v.parameter_view_value_edited(v._output_dry_level_parameter);
    EXPECT_EQ(unit_value(0), -12.0f);
    EXPECT_EQ(v._knob->current_value(), 7.5);
}

TEST_F(MainView, HostAutomationMovesTheReadoutAndTheBoundKnob) {
    FNPelorinView& v = open();
    pump();
    host_sets(9, 250.0f);
    pump();
    EXPECT_EQ(v._vibrato_one_depth_parameter->current_value(), 250.0);
    EXPECT_EQ(v._knob->current_value(), unit_value(1)); // still bound to the wet level
    v.parameter_view_selected(v._vibrato_one_depth_parameter);
    host_sets(9, 40.0f);
    pump();
    EXPECT_EQ(v._vibrato_one_depth_parameter->current_value(), 40.0);
    EXPECT_NEAR(v._knob->current_value(), 40.0, 1e-9);
    EXPECT_EQ(v._knob->scale_type(), 2);
}

TEST_F(MainView, MenusSetTheirParametersAndTakeTruncatedIndices) {
    FNPelorinView& v = open();
    pump();
    v._effect_type_menu->select_index(4); // "Chopper"
    v.menu_callback(v._effect_type_menu);
    EXPECT_EQ(unit_value(3), 4.0f);
    v._tap_point_menu->select_index(1);
    v.menu_callback(v._tap_point_menu);
    EXPECT_EQ(unit_value(2), 1.0f);

    // (host value, index selected afterwards): truncation toward zero.
    const std::pair<float, int> cases[] = {{3.7f, 3}, {0.2f, 0}, {2.999f, 2}, {1.0f, 1}};
    for (const auto& [value, index] : cases) {
        host_sets(2, value);
        pump();
        EXPECT_EQ(v._tap_point_menu->indexOfSelectedItem(), index) << value;
    }
}

TEST_F(MainView, TwoEditorsOnOneUnitMoveEachOtherNeverThemselves) {
    FNPelorinView& a = open();
    FNPelorinView& b = open();
    pump();
    a._vibrato_one_rate_parameter->set_current_value(3.25);
    a.parameter_view_value_edited(a._vibrato_one_rate_parameter);
    a._vibrato_one_rate_parameter->set_current_value(9.0); // an echo would undo this
    pump();
    EXPECT_EQ(b._vibrato_one_rate_parameter->current_value(), 3.25);
    EXPECT_EQ(a._vibrato_one_rate_parameter->current_value(), 9.0);
    b._effect_type_menu->select_index(2);
    b.menu_callback(b._effect_type_menu);
    pump();
    EXPECT_EQ(a._effect_type_menu->indexOfSelectedItem(), 2);
}

TEST_F(MainView, HostAutomationMarksOnlyTheControlsThatShowTheParameter) {
    FNPelorinView& v = open();
    pump();
    v.parameter_view_selected(v._vibrato_one_depth_parameter);
    // As after a paint: no view is marked.
    std::vector<NSView*> all{&v};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (NSView* s : all[i]->subviews())
            all.push_back(s);
    for (NSView* view : all)
        view->setNeedsDisplay(false);
    host_sets(9, 77.0f);
    pump();
    std::vector<std::string> marked;
    for (NSView* view : all)
        if (view->needsDisplay())
            marked.push_back(view->identifier());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<std::string>{"_knob", "_vibrato_one_depth_parameter"}));
}

TEST_F(MainView, AnIdleEditorPaintsNothingAndAutomationRepaintsOnlyItsControls) {
    FNPelorinView& v = open();
    NSOffscreenWindowServer server;
    NSWindow window(v.frame(), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false, &server);
    NSView* raw = views.back().get();
    window.setContentView(raw);
    window.orderFront(nullptr);
    pump();
    server.runIdlePass();
    v.parameter_view_selected(v._vibrato_one_depth_parameter);
    server.runIdlePass();
    const unsigned painted = window.paintCount();
    for (int i = 0; i < 5; ++i) {
        pump();
        server.runIdlePass();
    }
    EXPECT_EQ(window.paintCount(), painted) << "nothing changed, nothing painted";

    host_sets(9, 123.0f);
    pump();
    server.runIdlePass();
    EXPECT_EQ(window.paintCount(), painted + 1);
    // The paint covered the readout and the knob bound to it, nothing else.
    auto window_rect = [](NSView* view) {
        return view->convertRectToView(view->bounds(), nullptr);
    };
    std::vector<CGRect> expected = {window_rect(v._vibrato_one_depth_parameter),
                                    window_rect(v._knob)};
    const std::vector<CGRect>& painted_rects = window.lastPaintRects();
    ASSERT_EQ(painted_rects.size(), 2u);
    for (const CGRect& e : expected) {
        bool found = false;
        for (const CGRect& p : painted_rects)
            found = found || CGRectEqualToRect(p, e); // frames lie on whole points
        EXPECT_TRUE(found) << e.origin.x << " " << e.origin.y;
    }
    window.setContentView(static_cast<NSView*>(nullptr));
}

TEST_F(MainView, AUnitThatGoesAwayIsNeverCalledAgain) {
    FNPelorinView& v = open();
    pump();
    AudioComponentInstanceDispose(unit);
    unit = nullptr;
    EXPECT_EQ(v.au(), nullptr);
    EXPECT_EQ(v.event_listener(), nullptr);
    // Gestures after that touch nothing (AddressSanitizer would see a call
    // on the freed handle).
    v._knob->set_current_value(-3);
    v.knob_callback(v._knob);
    v.menu_callback(v._effect_type_menu);
    v.gesture_began(v._knob);
    v.gesture_ended(v._knob);
    EXPECT_EQ(v._output_wet_level_parameter->current_value(), -3.0);
}

TEST_F(MainView, OpeningAndClosingManyTimesLeavesNoListenerBehind) {
    // More editors than listeners may exist at once: each one closed must
    // have given its listener back, or creation would fail.
    for (int i = 0; i < 300; ++i) {
        FNPelorinView& v = open();
        ASSERT_NE(v.event_listener(), nullptr) << i;
        views.clear();
    }
    FNPelorinView& last = open();
    host_sets(12, 33.0f);
    pump();
    EXPECT_EQ(last._vibrato_two_depth_parameter->current_value(), 33.0);
}

TEST_F(MainView, AMissingLayoutGivesNoView) {
    testing::internal::CaptureStderr();
    FNPelorinViewFactory factory{NSBundle("/nonexistent/pelorin-layouts")};
    EXPECT_EQ(factory.uiViewForAudioUnit(unit, CGSizeMake(0, 0)), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Pelorin: Unable to load nib for view."), std::string::npos) << log;
    EXPECT_EQ(factory.interfaceVersion(), 0u);
    EXPECT_EQ(factory.description(), "Fennimar: Pelorin");
}

// ---- Preferences ----

bool same_color(const NSColor& a, const NSColor& b) {
    return a.redComponent() == b.redComponent() && a.greenComponent() == b.greenComponent() &&
           a.blueComponent() == b.blueComponent() && a.alphaComponent() == b.alphaComponent();
}

TEST_F(MainView, AnEmptyStoreIsSeededWithTheDefaultsAndEditorsUseThem) {
    EXPECT_FALSE(FN_Pelorin_Color_Store::has_entry(FN_Pelorin_Color_Store::info_key()));
    FNPelorinView& v = open();
    EXPECT_TRUE(FN_Pelorin_Color_Store::has_entry(FN_Pelorin_Color_Store::info_key()));
    EXPECT_TRUE(FN_Pelorin_Color_Store::has_entry(FN_Pelorin_Color_Store::readout_key()));
    EXPECT_TRUE(fs::exists(preferences.file()));
    EXPECT_TRUE(same_color(FN_Pelorin_Color_Store::info_color(),
                           NSColor::colorWithDeviceRed(0, 0.15, 0.8, 1)));
    EXPECT_TRUE(same_color(v._tap_point_menu->line_color(),
                           NSColor::colorWithDeviceRed(0.8, 0.65, 0.2, 1)));
}

TEST_F(MainView, TheWellsStoreChoicesThatLaterEditorsShow) {
    FNPelorinView& first = open();
    NSOffscreenWindowServer server;
    NSNibClassRegistry registry;
    FN_Pelorin_Preference_Controller::registerClasses(registry);
    NSBundle bundle(PELORIN_EDITOR_RESOURCES);
    FN_Pelorin_Preference_Controller controller(bundle, registry);
    ASSERT_NE(controller.window(), nullptr);
    ASSERT_NE(controller._readout_color_well, nullptr);
    EXPECT_TRUE(same_color(controller._readout_color_well->color(),
                           FN_Pelorin_Color_Store::default_readout_color()));
    EXPECT_TRUE(same_color(controller._info_color_well->color(),
                           FN_Pelorin_Color_Store::default_info_color()));
    const NSColor green = NSColor::colorWithDeviceRed(0.1, 0.9, 0.3, 1);
    controller._readout_color_well->takeColorFrom(green); // the user's choice
    // Written through to the file: a fresh read of the store sees it.
    EXPECT_TRUE(same_color(FN_Pelorin_Color_Store::readout_color(), green));
    // A sender that is neither well stores nothing.
    NSColorWell stranger(CGRectMake(0, 0, 10, 10));
    stranger.setColor(NSColor::redColor());
    controller.changeColor(&stranger);
    controller.changeColor(nullptr);
    EXPECT_TRUE(same_color(FN_Pelorin_Color_Store::readout_color(), green));
    EXPECT_TRUE(same_color(FN_Pelorin_Color_Store::info_color(),
                           FN_Pelorin_Color_Store::default_info_color()));
    // The open editor keeps its colours; a new one shows the choice.
    EXPECT_TRUE(same_color(first._tap_point_menu->line_color(),
                           FN_Pelorin_Color_Store::default_readout_color()));
    FNPelorinView& second = open();
    EXPECT_TRUE(same_color(second._tap_point_menu->line_color(), green));
}

TEST_F(MainView, DamagedOrForeignPreferencesReadAsTheDefaults) {
    const std::string contents[] = {
        "not json at all {",
        "{\"FN_Pelorin_Readout_Color\": \"a string, not data\"}",
        "{\"FN_Pelorin_Readout_Color\": {\"data\": \"!!!not base64\"}}",
        "[1, 2, 3]",
        std::string("\0\xff\xfe", 3),
    };
    for (const std::string& text : contents) {
        fs::create_directories(preferences.file().parent_path());
        std::ofstream(preferences.file(), std::ios::binary) << text;
        EXPECT_TRUE(same_color(FN_Pelorin_Color_Store::readout_color(),
                               FN_Pelorin_Color_Store::default_readout_color()))
            << text;
        FNPelorinView& v = open();
        EXPECT_TRUE(same_color(v._tap_point_menu->line_color(),
                               FN_Pelorin_Color_Store::default_readout_color()))
            << text;
        views.clear();
    }
}

TEST_F(MainView, GesturesReachTheUnitsOtherListenersAsBeginAndEnd) {
    FNPelorinView& v = open();
    pump();
    struct Seen {
        std::vector<std::pair<int, std::uint32_t>> events;
    } seen;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(
                  [](void* ref, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue) {
                      static_cast<Seen*>(ref)->events.push_back(
                          {e->mEventType, e->mArgument.mParameter.mParameterID});
                  },
                  &seen, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0, 0, &listener),
              noErr);
    for (AudioUnitEventType type :
         {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture})
        for (std::uint32_t id : {1u, 3u, 9u}) {
            AudioUnitEvent e{};
            e.mEventType = type;
            e.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
            ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &e), noErr);
        }
    v.gesture_began(v._knob); // bound to the wet level, parameter 1
    pump();
    v.gesture_ended(v._knob);
    pump();
    v.gesture_began(v._effect_type_menu);
    pump();
    v.gesture_began(v._vibrato_one_depth_parameter);
    pump();
    AUListenerDispose(listener);
    const std::vector<std::pair<int, std::uint32_t>> expected = {{1, 1}, {2, 1}, {1, 3}, {1, 9}};
    EXPECT_EQ(seen.events, expected);
}

} // namespace
