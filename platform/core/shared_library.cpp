/*
 * Opens a library at run time and keeps the first failure, of loading or of a lookup, as text.
 */
#include "platform/core/shared_library.h"

#include <dlfcn.h>

namespace sk {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return;
    // dlerror() clears its message when read, so it is called once.
    const char* why = dlerror();
    missing_ = soname_ + " cannot be loaded" + (why != nullptr ? std::string(" (") + why + ")" : "");
}

void* SharedLibrary::symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* found = dlsym(handle_, name);
    if (found == nullptr && missing_.empty()) missing_ = soname_ + " has no " + name;
    return found;
}

}  // namespace sk
