#include "platform/ui/widgets.h"

#include "platform/core/runtime.h"

namespace sk::ui {

bool Button::click() {
    if (!usable()) return false;
    onClick.invoke(runtime());
    return true;
}

void registerWidgets(scene::Registry& registry) {
    scene::registerClass<Canvas>(registry);
    scene::registerClass<Text>(registry);
    scene::registerClass<Button>(registry);
    scene::registerClass<EventTrigger>(registry);
}

}  // namespace sk::ui
