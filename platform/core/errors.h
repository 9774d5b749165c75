// Errors a controller call can end with. The runtime catches them at the boundary of that one
// call, logs one line naming controller, field and object, and goes on with the next call.
#pragma once

#include <stdexcept>
#include <string>

namespace sk {

// A reference the scene should have set is empty, or an object or component is missing.
class MissingReference : public std::runtime_error {
public:
    explicit MissingReference(const std::string& what) : std::runtime_error(what) {}
};

// An index beyond a list.
class IndexOutOfRange : public std::runtime_error {
public:
    explicit IndexOutOfRange(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace sk
