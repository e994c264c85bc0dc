/*
 * Keeps the thread pointer of whichever thread runs this module's static initializers; thread ids
 * come from the kernel.
 */
#include "platform/Runtime.hpp"

#include <unistd.h>

namespace Vcl::Platform {

namespace Detail {
const void* const MainThreadPointer = Backend::CurrentThreadPointer();
}

unsigned long CurrentThreadId() noexcept { return static_cast<unsigned long>(gettid()); }

}  // namespace Vcl::Platform
