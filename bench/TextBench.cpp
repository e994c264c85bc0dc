// AnsiString against std::string on three texts of the system: a click count
// ("i = 12"), a 40-character file name and a 1 KiB text.
#include <string>

#include "BenchSupport.hpp"

namespace {

using Bench::AddPair;
using Bench::RunPair;
using Bench::TGroup;

// Repeats the 61-character sentence until the text has at least 1024 characters, then cuts it: 17
// copies make 1037, and the last 13 characters go.
std::string KibText() {
    const std::string Line = "A package is loaded by name, called once and unloaded again. ";
    std::string Text;
    while (Text.size() < 1024) Text += Line;
    Text.resize(1024);
    return Text;
}

constexpr char FileName[] = "/usr/lib/dorv1/x86_64-linux/Dorvbpl2.bpl";
// sizeof also counts the closing zero, so 41 - 1 = 40; a path of another length stops the build.
static_assert(sizeof FileName - 1 == 40);

// Each text with the place where the system joins its pieces: "i = " +
// IntToStr(N), a directory and a file name, two halves.
struct TSample {
    const char* Name;
    std::string Text;
    // Offset of the second piece's first character. It must not exceed Text.size(), or substr
    // throws in the concat pair.
    std::size_t Split;
};

TSample Sample(int Index) {
    switch (Index) {
    case 0: return {"short", "i = 12", 4};
    // The last slash is at 27, so Split is 28: the directory keeps its slash and the file name is
    // the remaining 12 characters.
    case 1: return {"filename", FileName, std::string(FileName).rfind('/') + 1};
    default: return {"kib", KibText(), 512};
    }
}

// The floor for Trim: drops blanks and control characters at both ends. " i = 12 " gives First 1
// and Last 7, hence "i = 12"; a text of blanks alone gives First == Last and an empty result. The
// casts keep bytes above 127 from counting as negative, and so as blank, where char is signed.
std::string TrimStd(const std::string& S) {
    std::size_t First = 0, Last = S.size();
    while (First < Last && static_cast<unsigned char>(S[First]) <= ' ') ++First;
    while (Last > First && static_cast<unsigned char>(S[Last - 1]) <= ' ') --Last;
    return S.substr(First, Last - First);
}

const int Batch = 200;

// Registers five pairs for one sample: copy, assign, concat and two trims. The lambdas hold their
// texts by value, so they stay valid after this function returns.
void AddTextPairs(int Index) {
    const TSample S = Sample(Index);
    const std::string Suffix = std::string("-") + S.Name;

    AddPair(TGroup::Texts, "ansistring-copy" + Suffix, "AnsiString", "std::string", 1.0, [S](benchmark::State& State) {
        const AnsiString Ours = S.Text.c_str();
        const std::string Floor = S.Text;
        RunPair(
            State, Batch,
            [&] {
                // Made and destroyed within the body, so the release of the copy is measured too.
                AnsiString Copy(Ours);
                benchmark::DoNotOptimize(Copy);
            },
            [&] {
                std::string Copy(Floor);
                benchmark::DoNotOptimize(Copy);
            });
    });
    // Two texts of the same length, assigned in turn to one variable.
    AddPair(TGroup::Texts, "ansistring-assign" + Suffix, "AnsiString", "std::string", 1.0,
            [S](benchmark::State& State) {
                const std::string Reversed(S.Text.rbegin(), S.Text.rend());
                const AnsiString OursA = S.Text.c_str(), OursB = Reversed.c_str();
                const std::string FloorA = S.Text, FloorB = Reversed;
                // Both targets live outside the bodies, so each assignment replaces an earlier
                // value and std::string can reuse its buffer.
                AnsiString OursTo;
                std::string FloorTo;
                RunPair(
                    State, Batch,
                    [&] {
                        OursTo = OursA;
                        benchmark::DoNotOptimize(OursTo);
                        OursTo = OursB;
                        benchmark::DoNotOptimize(OursTo);
                    },
                    [&] {
                        FloorTo = FloorA;
                        benchmark::DoNotOptimize(FloorTo);
                        FloorTo = FloorB;
                        benchmark::DoNotOptimize(FloorTo);
                    });
            });
    AddPair(TGroup::Texts, "ansistring-concat" + Suffix, "AnsiString", "std::string", 1.0,
            [S](benchmark::State& State) {
                // Cut before the measured bodies, which therefore only join: "i = " and "12" for
                // the short text.
                const std::string Head = S.Text.substr(0, S.Split), Tail = S.Text.substr(S.Split);
                const AnsiString OursHead = Head.c_str(), OursTail = Tail.c_str();
                RunPair(
                    State, Batch,
                    [&] {
                        AnsiString Joined = OursHead + OursTail;
                        benchmark::DoNotOptimize(Joined);
                    },
                    [&] {
                        std::string Joined = Head + Tail;
                        benchmark::DoNotOptimize(Joined);
                    });
            });
    // A blank on either side, as a user may type it; and nothing to trim, the
    // common case of the invoker's Trim(FunctionName).
    for (const auto& [Name, Text] : {std::pair<std::string, std::string>{"ansistring-trim", " " + S.Text + " "},
                                     std::pair<std::string, std::string>{"ansistring-trim-clean", S.Text}}) {
        // The init-capture copies Text, since the list it refers to is gone after the loop.
        AddPair(TGroup::Texts, Name + Suffix, "AnsiString", "std::string", 1.0,
                [Floor = Text](benchmark::State& State) {
                    const AnsiString Ours = Floor.c_str();
                    RunPair(
                        State, Batch,
                        [&] {
                            AnsiString Trimmed = Trim(Ours);
                            benchmark::DoNotOptimize(Trimmed);
                        },
                        [&] {
                            std::string Trimmed = TrimStd(Floor);
                            benchmark::DoNotOptimize(Trimmed);
                        });
                });
    }
}

// Initializing this constant registers the pairs before main is entered; its value carries no
// information.
const bool Registered = [] {
    for (int I = 0; I < 3; ++I) AddTextPairs(I);
    return true;
}();

}  // namespace
