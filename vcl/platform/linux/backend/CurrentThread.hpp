// The Linux backend's inline part of platform/Runtime.hpp: the calling thread
// told apart without a call. The thread pointer is the address of the
// thread's own block, which the C library keeps in a register.
#pragma once

namespace Vcl::Platform::Backend {

inline const void* CurrentThreadPointer() noexcept { return __builtin_thread_pointer(); }

}  // namespace Vcl::Platform::Backend
