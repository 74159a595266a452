// The per-class constants of the drawing style: tints, shine bands, cap
// widths and cap colours (R, G, B; alpha 1).
#pragma once

#include "editor/widgets/FN_Shading_Laws.h"

namespace fn_kit {

struct Cap_Colors {
    RGB a; // at the inner edge
    RGB b; // at the outer edge
};

// Background tints of FNPelorinView (gold) and FN_Pelorin_Panel_View.
inline constexpr RGB kMainViewTint{0.9, 0.9, 0.02};
inline constexpr RGB kPanelViewTint{0.9, 0.02, 0.9};

// Shines: menu, label and parameter control; button; response view.
inline constexpr Shine_Band kShineBand{0.35, 0.65, 1.0};
inline constexpr Shine_Band kButtonShineBand{0.35, 0.65, 0.99};
inline constexpr Shine_Band kWideShineBand{0.15, 0.85, 1.0};

// Cap widths of the end-capped strip.
inline constexpr double kMenuCapWidth = 15;
inline constexpr double kStripCapWidth = 5; // label, button, parameter control, response

// Cap colours.
inline constexpr Cap_Colors kMenuCapsIdle{{0.0125, 0.0125, 0.0425}, {0.25, 0.25, 0.93}};
inline constexpr Cap_Colors kMenuCapsPressed{{0.0425, 0.0125, 0.0125}, {0.93, 0.25, 0.25}};
inline constexpr Cap_Colors kLabelCaps{{0, 0, 0}, {0.25, 0.25, 0.25}};
inline constexpr Cap_Colors kButtonCaps = kLabelCaps;
inline constexpr Cap_Colors kParameterCapsSelected{{0.15, 0.75, 0.15}, {0, 0, 0}};
inline constexpr Cap_Colors kParameterCapsUnselected = kLabelCaps;
inline constexpr Cap_Colors kResponseCaps = kLabelCaps;

// Text sizes.
inline constexpr double kSmallTextSize = 9;   // menu, label, readout, description
inline constexpr double kButtonTextSize = 12; // title-bar font

} // namespace fn_kit
