// ELF: the dynamic loader binds the program's reference to the package's
// function itself.
#include "LinkedCode.hpp"

const void* LinkedCode(HMODULE, const char*, const void* Referenced) { return Referenced; }
