/*
 * Keeps the declared classes in two lists, those accepted and those refused, and answers lookups
 * by walking the accepted ones. Register numbers each declaration and puts it in one of the lists;
 * Unregister takes it out of either. Parents are resolved through FindClassOfType at each step,
 * and ClassOf, FindProperty and ProblemSince climb or check ancestry that way. A loader takes
 * RegistrationMark first, loads the module, then asks ProblemSince. The lists hold plain pointers,
 * so a declaration must be withdrawn before its memory goes, and no lock guards them.
 */
#include "registry/ClassRegistry.hpp"

#include <algorithm>

#include "platform/DynamicLoader.hpp"
#include "platform/FilePaths.hpp"
#include "platform/Runtime.hpp"

namespace Vcl::ClassRegistry {

using Classes::TClassInfo;
using Classes::TPropertyInfo;

namespace {

// Only A to Z change: 'A' is 0x41 and becomes 0x61. Bytes above 127 stay as they are and, being
// unsigned, sort after ASCII.
unsigned char Folded(char C) {
    const auto U = static_cast<unsigned char>(C);
    return U >= 'A' && U <= 'Z' ? static_cast<unsigned char>(U | 0x20) : U;
}

bool SameName(const char* A, const char* B) {
    for (; *A && *B; ++A, ++B)
        if (Folded(*A) != Folded(*B)) return false;
    return !*A && !*B;
}

// The length of A counts, so a name with a null byte inside never equals a shorter B.
bool SameName(const std::string& A, const char* B) {
    std::size_t I = 0;
    for (; I < A.size() && B[I]; ++I)
        if (Folded(A[I]) != Folded(B[I])) return false;
    return I == A.size() && !B[I];
}

// A name that begins another comes first, "Edit" before "EditBox", and equal names give false, as
// std::sort requires.
bool NameBefore(const char* A, const char* B) {
    for (; *A && *B; ++A, ++B)
        if (Folded(*A) != Folded(*B)) return Folded(*A) < Folded(*B);
    return !*A && *B;
}

// The file name of the module that holds the declaration.
std::string ModuleOf(const void* Declaration) {
    const std::string Path = Platform::ImageFileName(Platform::ImageOf(Declaration));
    return Platform::PathFileName(Path);
}

struct TEntry {
    const TClassInfo* Info;
    std::uint64_t Serial;
};

// The text is made at registration, while the class it clashes with is still there to be named.
struct TRefused {
    const TClassInfo* Info;
    std::uint64_t Serial;
    std::string Problem;
};

struct TState {
    std::vector<TEntry> Classes;  // in the order of registration
    std::vector<TRefused> Refused;
    std::uint64_t Serial = 0;
};

// Never destroyed: modules withdraw their classes as they are unloaded, the
// last of them after every static object of this one has gone.
TState& State() {
    static TState* Instance = new TState;
    return *Instance;
}

// Why a new class cannot be registered beside those that are, or an empty text.
std::string Refusal(const TClassInfo& Info) {
    // Tested first, since the messages below use the name.
    if (!Info.Name || !*Info.Name)
        return "a class without a name (" + Platform::TypeName(*Info.Type) + ") cannot be registered";
    for (const TEntry& E : State().Classes) {
        if (SameName(Info.Name, E.Info->Name))
            return std::string("the class ") + Info.Name + " is registered already, as " + E.Info->Name + " by " +
                   ModuleOf(E.Info);
        // The type_info objects are compared, not their addresses, which may differ between
        // modules for one type.
        if (*Info.Type == *E.Info->Type)
            return "the C++ class " + Platform::TypeName(*Info.Type) + " of " + Info.Name +
                   " is registered already, as " + E.Info->Name + " by " + ModuleOf(E.Info);
    }
    return std::string();
}

}  // namespace

void Register(const TClassInfo* Info) noexcept {
    TState& S = State();
    // Refused classes use up a number too, so that ProblemSince can tell which loading brought
    // them.
    const std::uint64_t Serial = ++S.Serial;
    std::string Problem = Refusal(*Info);
    if (Problem.empty())
        S.Classes.push_back({Info, Serial});
    else
        S.Refused.push_back({Info, Serial, std::move(Problem)});
}

// Looks in both lists, as the caller is not told where Register put the class. A refused class is
// not moved up when the one it clashed with goes.
void Unregister(const TClassInfo* Info) noexcept {
    TState& S = State();
    S.Classes.erase(
        std::remove_if(S.Classes.begin(), S.Classes.end(), [Info](const TEntry& E) { return E.Info == Info; }),
        S.Classes.end());
    S.Refused.erase(
        std::remove_if(S.Refused.begin(), S.Refused.end(), [Info](const TRefused& R) { return R.Info == Info; }),
        S.Refused.end());
}

const TClassInfo* FindClass(const std::string& Name) noexcept {
    for (const TEntry& E : State().Classes)
        if (SameName(Name, E.Info->Name)) return E.Info;
    return nullptr;
}

const TClassInfo* FindClassOfType(const std::type_info& Type) noexcept {
    for (const TEntry& E : State().Classes)
        if (*E.Info->Type == Type) return E.Info;
    return nullptr;
}

// Null both for a class that declares no parent and for one whose parent is not registered;
// ProblemSince tells them apart by ParentType.
const TClassInfo* ParentOf(const TClassInfo& Class) noexcept {
    return Class.ParentType ? FindClassOfType(*Class.ParentType) : nullptr;
}

const TClassInfo* ClassOf(const Classes::TPersistent* Object) {
    const TClassInfo* Best = nullptr;
    int BestDepth = -1;
    // An object is an instance of its ancestors too, so the match with the most registered
    // ancestors wins. With three classes registered in one line of descent, an object of the last
    // matches at depths 0, 1 and 2, and 2 is taken. Starting at -1 lets a class without a parent
    // win.
    for (const TEntry& E : State().Classes) {
        if (!E.Info->IsInstance(Object)) continue;
        int Depth = 0;
        for (const TClassInfo* P = ParentOf(*E.Info); P; P = ParentOf(*P)) ++Depth;
        if (Depth > BestDepth) {
            Best = E.Info;
            BestDepth = Depth;
        }
    }
    return Best;
}

const TPropertyInfo* FindProperty(const TClassInfo& Class, const std::string& Name) noexcept {
    // The class itself is searched first, so a property declared again hides the one inherited.
    for (const TClassInfo* C = &Class; C; C = ParentOf(*C))
        for (const TPropertyInfo& P : C->Properties)
            if (SameName(Name, P.Name)) return &P;
    return nullptr;
}

std::vector<const TClassInfo*> CreatableClasses() {
    std::vector<const TClassInfo*> Result;
    for (const TEntry& E : State().Classes)
        if (E.Info->Create) Result.push_back(E.Info);
    // Registered names are unique without regard to case, so the order never depends on which
    // module came first.
    std::sort(Result.begin(), Result.end(),
              [](const TClassInfo* A, const TClassInfo* B) { return NameBefore(A->Name, B->Name); });
    return Result;
}

std::uint64_t RegistrationMark() noexcept { return State().Serial; }

std::string ProblemSince(std::uint64_t Mark) {
    // A mark of 5 covers numbers 6 and up. Refusals are told before missing parents, and only the
    // first problem is returned.
    for (const TRefused& R : State().Refused)
        if (R.Serial > Mark) return R.Problem;
    // Parents are checked here and not in Register, so a module may register a class before its
    // parent.
    for (const TEntry& E : State().Classes)
        if (E.Serial > Mark && E.Info->ParentType && !ParentOf(*E.Info))
            return std::string("the class ") + E.Info->Name + " derives from " +
                   Platform::TypeName(*E.Info->ParentType) + ", which is not registered";
    return std::string();
}

}  // namespace Vcl::ClassRegistry
