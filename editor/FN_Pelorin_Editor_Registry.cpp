#include "editor/FN_Pelorin_Editor_Registry.h"

#include "editor/FNPelorinView.h"
#include "editor/FNPelorinViewFactory.h"
#include "editor/FN_Pelorin_Preference_Controller.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"

void FN_Pelorin_Register_Editor_Classes(NSNibClassRegistry& registry) {
    FN_Pelorin_Register_Widgets(registry);
    FNPelorinView::registerClass(registry);
    registry.registerClass("FNPelorinViewFactory", "", nullptr);
    registry.registerOutlet("FNPelorinViewFactory", "uiFreshlyLoadedView",
                            &FNPelorinViewFactory::uiFreshlyLoadedView);
    FN_Pelorin_Preference_Controller::registerClasses(registry);
}
