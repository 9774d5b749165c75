// A system library opened on first use (dlopen) instead of linked, so that runs which never need
// it do not pay for loading it and what it pulls in. Its symbols are bound into typed pointers:
//
//   SharedLibrary lib("libzip.so.4");
//   decltype(&::zip_open) open = nullptr;
//   lib.bind(open, "zip_open");
//   if (!lib.usable()) log(lib.missing());   // "libzip.so.4 has no zip_open", or why it did not load
//
// The library stays loaded for the life of the process.
#pragma once

#include <string>

namespace sk {

class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);

    // Binds fn to the symbol; a missing one leaves fn null and is named in missing().
    template <class Fn>
    bool bind(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(symbol(name));
        return fn != nullptr;
    }

    // Loaded, and every symbol bound so far was found.
    bool usable() const { return missing_.empty(); }
    // Why it cannot be used (the first reason); empty when it can.
    const std::string& missing() const { return missing_; }

private:
    void* symbol(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string missing_;
};

}  // namespace sk
