// A library that exports nothing: its GNU hash table has no chains, and the
// symbols that its relocations name (the weak ones of the C run time) lie past
// what the table counts.
namespace {
int Value = 41;
__attribute__((constructor)) void Start() { ++Value; }
}  // namespace
