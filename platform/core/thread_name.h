// Names the calling thread (at most 15 characters), so that debuggers, `top -H` and the
// allocation test can tell the runtime's workers apart.
#pragma once

#include <pthread.h>

namespace sk {

inline void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace sk
