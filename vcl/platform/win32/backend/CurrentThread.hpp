// The Win32 backend's inline part of platform/Runtime.hpp: the calling thread
// told apart without a call. On x86-64 Windows the gs segment holds the
// thread's environment block, whose own address lies at offset 0x30.
#pragma once

namespace Vcl::Platform::Backend {

inline const void* CurrentThreadPointer() noexcept {
    const void* Block;
    asm("movq %%gs:0x30, %0" : "=r"(Block));
    return Block;
}

}  // namespace Vcl::Platform::Backend
