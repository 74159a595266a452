// The widget registry: every widget class can be named by a layout, with the
// properties and outlets it takes; bad values fail the load with a reason.
#include "editor/demo/FN_Demo_Registry.h"
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Builds widgets from layout text and from the bundled gallery, and checks that property values
// reach them and that bad ones stop the load. The tests on inline text go through load(), which
// supplies the registry and a fixed source name. The gallery test instead flattens the loaded view
// tree with collect() and picks widgets by class with of_class(), so its indexes follow the order
// of views in the layout.
NSNibClassRegistry widget_registry() {
    NSNibClassRegistry r;
    FN_Pelorin_Register_Widgets(r);
    return r;
}

bool load(const std::string& text, NSNibTopLevelObjects* objects, std::string* error) {
    // The registry is a temporary that lives only until this call returns, while the loaded
    // objects are used afterwards.
    return NSNibLoadFromString(text, "test.nib.json", nullptr, widget_registry(), objects, error);
}

TEST(WidgetRegistry, AKnobTakesItsRangeAndValueFromALayout) {
    NSNibTopLevelObjects objects;
    std::string error;
    ASSERT_TRUE(load(R"({"objects": [{"id": "k", "class": "FN_Pelorin_Big_Knob_View",
                         "frame": [0, 0, 120, 120],
                         "properties": {"range": [0, 20, 4, 2], "value": 9}}]})",
                     &objects, &error))
        << error;
    auto* knob = dynamic_cast<FN_Pelorin_Big_Knob_View*>(objects.at(0).get());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->scale_type(), 2);
    // Under scale type 2 the knob works in square roots: the value 9 is held as 3, the default 4
    // as 2, and the maximum 20 as about 4.47.
    EXPECT_DOUBLE_EQ(knob->internal_value(), 3);
    EXPECT_DOUBLE_EQ(knob->default_value(), 2);
    EXPECT_DOUBLE_EQ(knob->maximum_value(), std::sqrt(20.0));
}

TEST(WidgetRegistry, BadKnobPropertiesFailTheLoadWithAReason) {
    // In turn: a range of three numbers instead of four, a scale type of 3, and text where an
    // array or a number belongs.
    const char* bad[] = {
        R"({"range": [0, 1, 0]})",
        R"({"range": [0, 1, 0, 3]})",
        R"({"range": "wide"})",
        R"({"value": "high"})",
    };
    for (const char* properties : bad) {
        NSNibTopLevelObjects objects;
        std::string error;
        // The raw string holds a line break between the "class" key and its value, which JSON
        // accepts as white space.
        const std::string text = std::string(R"({"objects": [{"id": "k", "class":
            "FN_Pelorin_Big_Knob_View", "frame": [0, 0, 120, 120], "properties": )") +
                                 properties + "}]}";
        EXPECT_FALSE(load(text, &objects, &error)) << properties;
        // The message must carry the source name given by load(), so that a reader can tell which
        // layout failed.
        EXPECT_NE(error.find("test.nib.json"), std::string::npos) << error;
        // A failed load hands over nothing, not even a partly built knob.
        EXPECT_TRUE(objects.empty());
    }
}

// Depth first, each view before its subviews and siblings in order. It appends to out without
// clearing it, and v must not be null. The pointers do not own the views, so they hold only while
// the loaded objects live.
void collect(NSView* v, std::vector<NSView*>& out) {
    out.push_back(v);
    for (NSView* sub : v->subviews())
        collect(sub, out);
}

// Keeps the order of the input. The cast also accepts classes derived from T, so such views are
// counted too.
template <class T> std::vector<T*> of_class(const std::vector<NSView*>& views) {
    std::vector<T*> out;
    for (NSView* v : views)
        if (auto* t = dynamic_cast<T*>(v))
            out.push_back(t);
    return out;
}

TEST(WidgetRegistry, TheGalleryHoldsEveryWidgetWithItsLayoutValues) {
    NSNibClassRegistry registry = FN_Demo_Registry();
    FN_Pelorin_Register_Widgets(registry);
    NSNibTopLevelObjects objects;
    std::string error;
    ASSERT_TRUE(NSBundle(PELORIN_EDITOR_RESOURCES)
                    .loadNibNamed("FN_Widget_Gallery", nullptr, registry, &objects, &error))
        << error;
    // Only the tree under the first top-level object is counted, so the pop-up view has to sit
    // inside it here, unlike in the strip layout, where it is a top-level object.
    auto* root = dynamic_cast<NSView*>(objects.at(0).get());
    ASSERT_NE(root, nullptr);
    std::vector<NSView*> views;
    collect(root, views);
    EXPECT_EQ(of_class<FN_Pelorin_Big_Knob_View>(views).size(), 1u);
    EXPECT_EQ(of_class<FN_Pelorin_Label_View>(views).size(), 3u);
    EXPECT_EQ(of_class<FN_Pelorin_Button_View>(views).size(), 1u);
    EXPECT_EQ(of_class<FN_Pelorin_Parameter_Control_View>(views).size(), 3u);
    EXPECT_EQ(of_class<FN_Pelorin_Pop_Up_View>(views).size(), 1u);
    EXPECT_EQ(of_class<FN_Pelorin_Panel_View>(views).size(), 1u);
    EXPECT_EQ(of_class<FN_Pelorin_Box>(views).size(), 1u);
    const auto menus = of_class<FN_Pelorin_Menu_View>(views);
    // Fatal, since both menus are indexed below; the order comes from collect().
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0]->numberOfItems(), 5u);
    EXPECT_EQ(menus[0]->menu_button()->titleOfSelectedItem(), "Panner");
    // The button inside the menu view stays hidden, yet it still holds the items' selection and
    // answers for its title.
    EXPECT_TRUE(menus[0]->menu_button()->isHidden());
    EXPECT_EQ(menus[1]->menu_button()->titleOfSelectedItem(), "Four");
    EXPECT_EQ(menus[1]->line_color(), NSColor::colorWithDeviceRed(0.9, 0.9, 0.2, 1));
    const auto responses = of_class<FN_FM_Oscillator_Response_View>(views);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_DOUBLE_EQ(responses[1]->modulation_index(), 2);
    EXPECT_DOUBLE_EQ(responses[1]->modulation_factor(), 3);
    // The fill colour is reached by pointer, and null means that none is set, as for the first
    // response view.
    ASSERT_NE(responses[1]->fill_color(), nullptr);
    EXPECT_EQ(responses[0]->fill_color(), nullptr);
    // Nothing has been drawn in this test, so the curve must already exist once loading is done.
    ASSERT_NE(responses[0]->curve_path(), nullptr);
}

TEST(WidgetRegistry, BadMenuAndResponsePropertiesFailTheLoad) {
    // The selected rows try a negative and a fractional index, the line_color row has a green of
    // 2, and the colors row gives four bare numbers.
    const char* bad[] = {
        R"("class": "FN_Pelorin_Menu_View", "properties": {"items": ""})",
        R"("class": "FN_Pelorin_Menu_View", "properties": {"items": 3})",
        R"("class": "FN_Pelorin_Menu_View", "properties": {"selected": -1})",
        R"("class": "FN_Pelorin_Menu_View", "properties": {"selected": 1.5})",
        R"("class": "FN_Pelorin_Menu_View", "properties": {"line_color": [1, 2, 0, 1]})",
        R"("class": "FN_Pelorin_Menu_View", "outlets": {"menu_button": "self"})",
        R"("class": "FN_FM_Oscillator_Response_View", "properties": {"modulation_index": "x"})",
        R"("class": "FN_FM_Oscillator_Response_View", "properties": {"colors": [1, 0, 0, 1]})",
    };
    for (const char* entry : bad) {
        NSNibTopLevelObjects objects;
        std::string error;
        // The object's id is "self", so the outlet row points the menu view at itself, which is
        // not a button.
        const std::string text =
            std::string(R"({"objects": [{"id": "self", "frame": [0, 0, 176, 22], )") + entry +
            "}]}";
        EXPECT_FALSE(load(text, &objects, &error)) << entry;
        // Here any message will do; its wording is not checked.
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
