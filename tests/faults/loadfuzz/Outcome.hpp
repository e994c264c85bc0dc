// What became of a mutant, as a child of the load fuzzer tells its parent.
#pragma once

#include <string>
#include <string_view>

namespace LoadFuzz {

enum TKind { okRefused, okLoaded, okLoader, okClassLibrary, okClassLibraryForPackage, okPackage, okElsewhere, okKinds };
inline const char* const KindNames[okKinds] = {"refused with a message",
                                               "loaded, called and unloaded",
                                               "in the dynamic loader",
                                               "in the class library",
                                               "in the class library, for the package's code",
                                               "in the package's own code",
                                               "elsewhere"};

// The deaths that count against the vetting or the class library: what the
// package's own code does is what no check of its file can vouch for.
inline bool Bad(int Kind) { return Kind == okLoader || Kind == okClassLibrary || Kind == okElsewhere; }

// The steps of a child after the mutant's unload (or its refusal) begin so;
// the last of them is the program's exit, which a child that ends well has
// reached.
inline constexpr std::string_view DelayedStages = "after the unload";
inline constexpr char ExitStage[] = "after the unload: the program's exit";
inline bool Delayed(std::string_view Stage) { return Stage.substr(0, DelayedStages.size()) == DelayedStages; }

// What a child leaves for the parent, in memory that both share.
struct TReport {
    int Kind;
    int Signal;      // 0, or the signal that ended the child (SIGALRM: it hung)
    char Stage[64];  // what the child was doing last
    char Message[400];
    char Where[200];
};

// A package to damage, the exported name of a procedure to call once it is
// loaded, and the form that the procedure shows modally, which is closed as
// soon as it shows.
struct TTarget {
    std::string File, Procedure, Form;
};

}  // namespace LoadFuzz
