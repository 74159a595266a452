// The strip widgets in layout files: classes, outlets, properties and
// actions as FN_Pelorin_Register_Widgets registers them, and the faults a
// layout may hold.
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"

#include <gtest/gtest.h>

namespace {

// Loads layouts through a registry filled by FN_Pelorin_Register_Widgets, then checks either the
// objects that come out or the error text of a refused load. The first test reads the bundled
// strip layout and walks from the top-level objects down to subviews by position, so the order of
// objects in that layout matters. The second wraps faulty fragments in a small layout held in
// memory and searches each error for a telling phrase.
NSNibClassRegistry widgets() {
    NSNibClassRegistry r;
    FN_Pelorin_Register_Widgets(r);
    return r;
}

TEST(StripWidgetLayout, TheSampleLayoutBuildsEveryStripWidget) {
    const NSNibClassRegistry registry = widgets();
    NSNibTopLevelObjects top;
    std::string error;
    ASSERT_TRUE(NSBundle(PELORIN_EDITOR_RESOURCES)
                    .loadNibNamed("FN_Strip_Widgets", nullptr, registry, &top, &error))
        << error;
    // A fatal check, because the next lines index both entries; the panel must come first and the
    // shared entry second.
    ASSERT_EQ(top.size(), 2u);
    auto* panel = dynamic_cast<FN_Pelorin_Panel_View*>(top[0].get());
    auto* entry = dynamic_cast<FN_Pelorin_Pop_Up_View*>(top[1].get());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(entry, nullptr);
    // A wrong class gives null from the cast, which the assertions below catch before any use; a
    // missing subview makes at() throw.
    auto* title = dynamic_cast<FN_Pelorin_Button_View*>(panel->subviews().at(0));
    auto* box = dynamic_cast<FN_Pelorin_Box*>(panel->subviews().at(1));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(title->description(), "Pelorin");
    auto* label = dynamic_cast<FN_Pelorin_Label_View*>(box->subviews().at(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->description(), "Vibrato");
    auto* rate = dynamic_cast<FN_Pelorin_Parameter_Control_View*>(box->subviews().at(1));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->description(), "Forward Vibrato Rate");
    EXPECT_EQ(rate->parameter_number(), 8u);
    EXPECT_EQ(rate->minimum_value(), 0);
    EXPECT_EQ(rate->maximum_value(), 20);
    EXPECT_EQ(rate->default_value(), 0.5);
    EXPECT_EQ(rate->scale_type(), 2);
    EXPECT_EQ(rate->current_value(), 0.5);
    EXPECT_TRUE(rate->is_selected());
    // Compares addresses: the outlet must lead to the very object in top[1], not to another pop-up
    // view.
    EXPECT_EQ(rate->pop_up_view(), entry);
    // The entry's field is connected both ways: its delegate and its action.
    ASSERT_NE(entry->entry_field(), nullptr);
    EXPECT_EQ(entry->entry_field()->delegate(), entry);
    // set_entry_field also gives this target and action to a field that comes without an action.
    EXPECT_EQ(entry->entry_field()->target(), entry);
    EXPECT_EQ(entry->entry_field()->action(), NSSel(&FN_Pelorin_Pop_Up_View::done_editing));
    // The entry's range lives in the formatter, so without one set_format_minimum has nothing to
    // set.
    ASSERT_NE(entry->entry_field()->formatter(), nullptr);
    EXPECT_EQ(entry->superview(), nullptr) << "the shared entry is a top-level object";
}

TEST(StripWidgetLayout, BadPropertiesFailTheLoadWithAReason) {
    const NSNibClassRegistry registry = widgets();
    const struct {
        const char* object;
        const char* reason;
    } rows[] = {
        {R"("class": "FN_Pelorin_Parameter_Control_View", "properties": {"range": [0, 1, 0, 3]})",
         "scale type"},
        {R"("class": "FN_Pelorin_Parameter_Control_View", "properties": {"range": [0, 1]})",
         "[minimum, maximum, default, scale type"},
        {R"("class": "FN_Pelorin_Parameter_Control_View", "properties": {"parameterNumber": -1})",
         "whole number"},
        {R"("class": "FN_Pelorin_Parameter_Control_View", "properties": {"parameterNumber": 2.5})",
         "whole number"},
        {R"("class": "FN_Pelorin_Label_View", "properties": {"description": 3})", "a string"},
        {R"("class": "FN_Pelorin_Button_View", "properties": {"description": true})", "a string"},
        {R"("class": "FN_Pelorin_Parameter_Control_View", "properties": {"selected": 1})",
         "true or false"},
    };
    for (const auto& r : rows) {
        // Each row supplies bare members without outer braces. Its own braces close the
        // properties, and the tail added here closes the object, the array and the root.
        const std::string text =
            std::string(R"({"objects": [{"id": "w", "frame": [0, 0, 100, 30], )") + r.object +
            "}]}";
        // Fresh for each row, so a message left by an earlier row cannot satisfy the search below.
        NSNibTopLevelObjects top;
        std::string error;
        ::testing::internal::CaptureStderr();
        // Must stay non-fatal: an ASSERT would return with stderr still captured, and gtest allows
        // one capture at a time.
        EXPECT_FALSE(NSNibLoadFromString(text, "Bad.nib.json", nullptr, registry, &top, &error))
            << r.object;
        ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
    // An outlet of the wrong class.
    NSNibTopLevelObjects top;
    std::string error;
    ::testing::internal::CaptureStderr();
    // The id "l" does name an object in this layout, so it is the label's class that makes it
    // unfit for the outlet.
    EXPECT_FALSE(NSNibLoadFromString(
        R"({"objects": [{"id": "r", "class": "FN_Pelorin_Parameter_Control_View",
                         "outlets": {"_pop_up_view": "l"}},
                        {"id": "l", "class": "FN_Pelorin_Label_View"}]})",
        "Outlet.nib.json", nullptr, registry, &top, &error));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("_pop_up_view"), std::string::npos) << error;
}

} // namespace
