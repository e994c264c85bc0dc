// A tiny library that the load fuzzer opens and closes once: its
// initializers and finalizers keep the addresses to which they return in the
// dynamic loader, the places where the loader calls a module's own code.
#include <cstdint>

extern "C" {
// Where the addresses go: the fuzzer points it at memory of its own before
// the close, which unmaps this library.
__attribute__((visibility("default"))) std::uintptr_t ProbeReturns[4];
__attribute__((visibility("default"))) std::uintptr_t* ProbeSink = ProbeReturns;
}

namespace {

__attribute__((noinline)) void Keep(int Slot, void* Return) {
    ProbeSink[Slot] = reinterpret_cast<std::uintptr_t>(Return);
}

__attribute__((constructor)) void FromInitArray() { Keep(0, __builtin_return_address(0)); }
__attribute__((destructor)) void FromFiniArray() { Keep(1, __builtin_return_address(0)); }

}  // namespace

// DT_INIT and DT_FINI, named at the link.
extern "C" __attribute__((visibility("default"))) void ProbeInit() { Keep(2, __builtin_return_address(0)); }
extern "C" __attribute__((visibility("default"))) void ProbeFini() { Keep(3, __builtin_return_address(0)); }
