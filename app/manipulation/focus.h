// Marks an object; it has no behaviour of its own.
#pragma once

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

class focus : public sk::Controller {
public:
    static constexpr std::string_view kName = "focus";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<focus>&) {}
};

}  // namespace app
