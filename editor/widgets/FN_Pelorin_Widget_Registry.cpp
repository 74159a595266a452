#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"

#include <string>
#include <vector>

namespace {

bool number_list(const NSNibValue& value, std::size_t count, std::vector<double>* out,
                 std::string* why, const char* what) {
    const auto* list = std::get_if<std::vector<double>>(&value);
    if (!list || list->size() != count) {
        *why = what;
        return false;
    }
    *out = *list;
    return true;
}

bool number(const NSNibValue& value, double* out, std::string* why) {
    const auto* v = std::get_if<double>(&value);
    if (!v) {
        *why = "expects a number";
        return false;
    }
    *out = *v;
    return true;
}

void register_big_knob(NSNibClassRegistry& r) {
    const std::string name = "FN_Pelorin_Big_Knob_View";
    r.registerClass<FN_Pelorin_Big_Knob_View>(name, "NSView");
    // "range": [minimum, maximum, default, scale type].
    r.registerProperty(name, "range", [](NSObject* self, const NSNibValue& v, std::string* why) {
        std::vector<double> list;
        if (!number_list(v, 4, &list, why,
                         "expects [minimum, maximum, default, scale type (0, 1 or 2)]"))
            return false;
        if (list[3] != 0 && list[3] != 1 && list[3] != 2) {
            *why = "scale type must be 0, 1 or 2";
            return false;
        }
        static_cast<FN_Pelorin_Big_Knob_View*>(self)->set_values_minimum(list[0], list[1], list[2],
                                                                         static_cast<int>(list[3]));
        return true;
    });
    r.registerProperty(name, "value", [](NSObject* self, const NSNibValue& v, std::string* why) {
        double value = 0;
        if (!number(v, &value, why))
            return false;
        static_cast<FN_Pelorin_Big_Knob_View*>(self)->set_current_value(value);
        return true;
    });
}

} // namespace

// One block per widget class, in the order of the classes' headers.
void FN_Pelorin_Register_Widgets(NSNibClassRegistry& registry) {
    register_big_knob(registry);
}
