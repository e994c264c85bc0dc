// A library linked with an initializer and a finalizer of its own that no
// dynamic symbol names (-init and -fini of static functions), as some of the
// system's libraries are: its DT_INIT and DT_FINI lie where a function of its
// unwinding table begins.
namespace {
int Value = 41;
}  // namespace

extern "C" {
__attribute__((visibility("hidden"), used)) void OwnInit() { ++Value; }
__attribute__((visibility("hidden"), used)) void OwnFini() { --Value; }
}
