// The widget registry: every widget class can be named by a layout, with the
// properties and outlets it takes; bad values fail the load with a reason.
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "platform/AppKit/NSBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

NSNibClassRegistry widget_registry() {
    NSNibClassRegistry r;
    FN_Pelorin_Register_Widgets(r);
    return r;
}

bool load(const std::string& text, NSNibTopLevelObjects* objects, std::string* error) {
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
    EXPECT_DOUBLE_EQ(knob->internal_value(), 3);
    EXPECT_DOUBLE_EQ(knob->default_value(), 2);
    EXPECT_DOUBLE_EQ(knob->maximum_value(), std::sqrt(20.0));
}

TEST(WidgetRegistry, BadKnobPropertiesFailTheLoadWithAReason) {
    const char* bad[] = {
        R"({"range": [0, 1, 0]})",
        R"({"range": [0, 1, 0, 3]})",
        R"({"range": "wide"})",
        R"({"value": "high"})",
    };
    for (const char* properties : bad) {
        NSNibTopLevelObjects objects;
        std::string error;
        const std::string text = std::string(R"({"objects": [{"id": "k", "class":
            "FN_Pelorin_Big_Knob_View", "frame": [0, 0, 120, 120], "properties": )") +
                                 properties + "}]}";
        EXPECT_FALSE(load(text, &objects, &error)) << properties;
        EXPECT_NE(error.find("test.nib.json"), std::string::npos) << error;
        EXPECT_TRUE(objects.empty());
    }
}

} // namespace
