#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"

#include <cmath>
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

// A property setter of class T that takes a value of type V.
template <class T, class V, class Apply>
NSNibClassRegistry::PropertySet typed(const char* expects, Apply apply) {
    return [expects, apply](NSObject* self, const NSNibValue& v, std::string* why) {
        const V* value = std::get_if<V>(&v);
        T* object = dynamic_cast<T*>(self);
        if (!value || !object) {
            *why = expects;
            return false;
        }
        return apply(*object, *value, why);
    };
}

void register_parameter_control(NSNibClassRegistry& r) {
    using View = FN_Pelorin_Parameter_Control_View;
    const char* name = "FN_Pelorin_Parameter_Control_View";
    r.registerClass<View>(name, "NSView");
    r.registerOutlet(
        name, "_pop_up_view",
        [](NSObject* self, NSObject* target) {
            return dynamic_cast<View*>(self) &&
                   (!target || dynamic_cast<FN_Pelorin_Pop_Up_View*>(target));
        },
        [](NSObject* self, NSObject* target) {
            dynamic_cast<View*>(self)->set_pop_up_view(
                dynamic_cast<FN_Pelorin_Pop_Up_View*>(target));
        });
    r.registerProperty(name, "description",
                       typed<View, std::string>("expects a string",
                                                [](View& v, const std::string& s, std::string*) {
                                                    v.set_description(s);
                                                    return true;
                                                }));
    r.registerProperty(name, "parameterNumber",
                       typed<View, double>("expects a whole number from 0", [](View& v, double d,
                                                                               std::string* why) {
                           if (!(d >= 0 && d <= 4294967295.0 && std::floor(d) == d)) {
                               *why = "expects a whole number from 0";
                               return false;
                           }
                           v.set_parameter_number(static_cast<std::uint32_t>(d));
                           return true;
                       }));
    // [minimum, maximum, default, scale type]
    r.registerProperty(
        name, "range",
        typed<View, std::vector<double>>(
            "expects [minimum, maximum, default, scale type]",
            [](View& v, const std::vector<double>& d, std::string* why) {
                if (d.size() != 4 || !std::isfinite(d[0]) || !std::isfinite(d[1]) ||
                    !std::isfinite(d[2]) || !(d[3] == 0 || d[3] == 1 || d[3] == 2)) {
                    *why = "expects [minimum, maximum, default, scale type 0, 1 or 2]";
                    return false;
                }
                v.set_values_minimum(d[0], d[1], d[2], static_cast<std::int32_t>(d[3]));
                return true;
            }));
    r.registerProperty(name, "value",
                       typed<View, double>("expects a number", [](View& v, double d, std::string*) {
                           v.set_current_value(d);
                           return true;
                       }));
    r.registerProperty(
        name, "selected",
        typed<View, bool>("expects true or false", [](View& v, bool b, std::string*) {
            v.set_selected(b);
            return true;
        }));
}

void register_pop_up(NSNibClassRegistry& r) {
    using View = FN_Pelorin_Pop_Up_View;
    const char* name = "FN_Pelorin_Pop_Up_View";
    r.registerClass<View>(name, "NSView");
    r.registerOutlet(
        name, "_entry_field",
        [](NSObject* self, NSObject* target) {
            return dynamic_cast<View*>(self) && (!target || dynamic_cast<NSTextField*>(target));
        },
        [](NSObject* self, NSObject* target) {
            dynamic_cast<View*>(self)->set_entry_field(dynamic_cast<NSTextField*>(target));
        });
    r.registerAction(name, "done_editing:", NSSel(&View::done_editing));
}

template <class T> void register_strip_text(NSNibClassRegistry& r, const char* name) {
    r.registerClass<T>(name, "NSView");
    r.registerProperty(
        name, "description",
        typed<T, std::string>("expects a string", [](T& v, const std::string& s, std::string*) {
            v.set_description(s);
            return true;
        }));
}

bool color(const NSNibValue& value, NSColor* out, std::string* why) {
    std::vector<double> c;
    if (!number_list(value, 4, &c, why, "expects [red, green, blue, alpha]"))
        return false;
    for (double v : c)
        if (!(v >= 0 && v <= 1)) {
            *why = "colour components lie in 0..1";
            return false;
        }
    *out = NSColor::colorWithDeviceRed(c[0], c[1], c[2], c[3]);
    return true;
}

void register_menu(NSNibClassRegistry& r) {
    const std::string name = "FN_Pelorin_Menu_View";
    r.registerClass<FN_Pelorin_Menu_View>(name, "NSView");
    r.registerOutlet(
        name, "menu_button",
        [](NSObject* self, NSObject* target) {
            return dynamic_cast<FN_Pelorin_Menu_View*>(self) != nullptr &&
                   (target == nullptr || dynamic_cast<NSPopUpButton*>(target) != nullptr);
        },
        [](NSObject* self, NSObject* target) {
            static_cast<FN_Pelorin_Menu_View*>(self)->set_menu_button(
                dynamic_cast<NSPopUpButton*>(target));
        });
    // "items": the titles separated by "|", put into the button when the
    // layout is loaded; "selected": the index selected then.
    r.registerProperty(name, "items", [](NSObject* self, const NSNibValue& v, std::string* why) {
        const auto* text = std::get_if<std::string>(&v);
        if (!text || text->empty()) {
            *why = "expects the item titles separated by |";
            return false;
        }
        auto* menu = static_cast<FN_Pelorin_Menu_View*>(self);
        std::vector<std::string> items;
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = text->find('|', start);
            items.push_back(text->substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        menu->set_layout_items(std::move(items), -1);
        return true;
    });
    r.registerProperty(name, "selected", [](NSObject* self, const NSNibValue& v, std::string* why) {
        double index = 0;
        if (!number(v, &index, why))
            return false;
        if (!(index >= 0 && index < 1000) || index != static_cast<int>(index)) {
            *why = "expects the index of an item";
            return false;
        }
        static_cast<FN_Pelorin_Menu_View*>(self)->set_layout_selection(static_cast<int>(index));
        return true;
    });
    r.registerProperty(name, "line_color",
                       [](NSObject* self, const NSNibValue& v, std::string* why) {
                           NSColor c;
                           if (!color(v, &c, why))
                               return false;
                           static_cast<FN_Pelorin_Menu_View*>(self)->set_colors_for_line(&c);
                           return true;
                       });
}

void register_response(NSNibClassRegistry& r) {
    using View = FN_FM_Oscillator_Response_View;
    const std::string name = "FN_FM_Oscillator_Response_View";
    r.registerClass<View>(name, "NSView");
    r.registerProperty(
        name, "modulation_index", [](NSObject* self, const NSNibValue& v, std::string* why) {
            double value = 0;
            if (!number(v, &value, why))
                return false;
            static_cast<View*>(self)->set_modulation_index(static_cast<float>(value));
            return true;
        });
    r.registerProperty(
        name, "modulation_factor", [](NSObject* self, const NSNibValue& v, std::string* why) {
            double value = 0;
            if (!number(v, &value, why))
                return false;
            static_cast<View*>(self)->set_modulation_factor(static_cast<float>(value));
            return true;
        });
    // "colors": [curve r, g, b, a, fill r, g, b, a].
    r.registerProperty(name, "colors", [](NSObject* self, const NSNibValue& v, std::string* why) {
        std::vector<double> c;
        if (!number_list(v, 8, &c, why, "expects [curve r, g, b, a, fill r, g, b, a]"))
            return false;
        NSColor curve, fill;
        if (!color(std::vector<double>(c.begin(), c.begin() + 4), &curve, why) ||
            !color(std::vector<double>(c.begin() + 4, c.end()), &fill, why))
            return false;
        auto* view = static_cast<View*>(self);
        view->set_curve_color(&curve, &fill);
        view->setNeedsDisplay(true);
        return true;
    });
}

} // namespace

// One block per widget class, in the order of the classes' headers.
void FN_Pelorin_Register_Widgets(NSNibClassRegistry& registry) {
    register_response(registry);
    register_big_knob(registry);
    registry.registerClass<FN_Pelorin_Box>("FN_Pelorin_Box", "NSBox");
    register_strip_text<FN_Pelorin_Button_View>(registry, "FN_Pelorin_Button_View");
    register_strip_text<FN_Pelorin_Label_View>(registry, "FN_Pelorin_Label_View");
    registry.registerClass<FN_Pelorin_Panel_View>("FN_Pelorin_Panel_View", "NSView");
    register_parameter_control(registry);
    register_pop_up(registry);
    register_menu(registry);
}
