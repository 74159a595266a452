#include "editor/widgets/FN_Pelorin_Widget_Registry.h"

// One line (or a short block) per widget class, in the order of the classes'
// headers.
void FN_Pelorin_Register_Widgets(NSNibClassRegistry& registry) {
    (void)registry;
}
