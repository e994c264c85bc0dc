// PE: a function that a module imports from a package's import library is
// reached through a stub of the importing module's own, which jumps through
// the import address table; its address is the stub's. The function is what
// the package exports under the name that the program links by.
#include "LinkedCode.hpp"

const void* LinkedCode(HMODULE Package, const char* LinkName, const void*) {
    return reinterpret_cast<const void*>(GetProcAddress(Package, LinkName));
}
