// The learning-objective checks' frame step.
#include "app/learning/learning_checks.h"

namespace app {

void LearningCheck::update() {
    // In order; the first item that is off ends the step. An empty reference fails where it is reached.
    for (std::size_t i = 0; i < table_.items; ++i)
        if (!need(this->*kItems[i], kItemNames[i]).activeSelf()) return;
    need(Text, "Text").setActive(true);
}

}  // namespace app
