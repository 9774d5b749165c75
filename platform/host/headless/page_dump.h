// A readable text picture of the current page: the widget tree with texts, shown or hidden,
// usable or not, and what the immediate GUI drew.
#pragma once

#include <string>

namespace sk {
class Runtime;
}

namespace sk::host {

std::string dumpPage(Runtime& runtime);

}  // namespace sk::host
