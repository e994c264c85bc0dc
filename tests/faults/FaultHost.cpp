// A host for one bad-package case: a program made of the host's units (the
// first package bound at load time, the locator) that runs in a copy of the
// program's directory whose Dorvbpl2.bpl is bad. It asks once for the second
// package's procedure, in the way its argument names, and prints what
// happened and what was left behind, one "key: value" a line. A crash or a
// hang thus fails that one case of faults_bad_package_tests, not all of them.
//
//   FaultHost invoke   LEUP_void("FBpl2Show", "Dorvbpl2")
//   FaultHost path     LEUP_GetFunAdr("@FBpl2Show$qqrv", <its directory>Dorvbpl2.bpl, &Handle)
#include <vcl.h>

#include <cstdio>
#include <exception>
#include <iterator>
#include <map>
#include <string>

#include "Fbpl1.h"
#include "Fbpl1Probe.hpp"
#include "Leupfun.h"
#include "TestSupport.hpp"
#include "platform/ProcessImage.hpp"

// The host's unit, whose entries only count: the program's unit table library has them.
DECLARE_UNIT(Leupfun)

namespace {

using Vcl::Testing::Escaped;
using Vcl::Testing::ModuleCount;

const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS, UNIT_ENTRIES(Fbpl1), UNIT_ENTRIES(Leupfun)};

int Touches = 0;
void FixtureTouched() { ++Touches; }

void Say(const char* Key, const std::string& Value) { std::printf("%s: %s\n", Key, Value.c_str()); }

// The regions of the process's memory, counted by what they map ("" for anonymous ones).
std::map<std::string, int> Regions() {
    std::map<std::string, int> Count;
    for (const Vcl::Platform::TMappedRegion& Region : Vcl::Platform::MappedRegions()) ++Count[Region.Path];
    return Count;
}

int Total(const std::map<std::string, int>& Count) {
    int Sum = 0;
    for (const auto& [Name, N] : Count) Sum += N;
    return Sum;
}

int FileRegions(const std::map<std::string, int>& Count) {
    int Sum = 0;
    for (const auto& [Name, N] : Count)
        if (!Name.empty() && Name.front() == '/') Sum += N;
    return Sum;
}

std::string Grown(const std::map<std::string, int>& Before, const std::map<std::string, int>& After) {
    std::string Out;
    for (const auto& [Name, N] : After) {
        const auto Was = Before.find(Name);
        const int Old = Was == Before.end() ? 0 : Was->second;
        if (N > Old)
            Out += (Out.empty() ? "" : ", ") + (Name.empty() ? std::string("anonymous") : Name) + " +" +
                   std::to_string(N - Old);
    }
    return Out.empty() ? "none" : Out;
}

int MappedRegions(const std::string& FileName) {
    int Count = 0;
    for (const auto& [Name, N] : Regions())
        if (Name.size() >= FileName.size() + 1 &&
            Name.compare(Name.size() - FileName.size() - 1, std::string::npos, "/" + FileName) == 0)
            Count += N;
    return Count;
}

// Runs the call and tells how it ended: "Exception: <message>", "int <value>", ...
template <class TCall>
std::string Outcome(TCall&& Call) {
    try {
        Call();
        return "returned";
    } catch (const Exception& E) {
        return Escaped(E.ClassName()) + ": " + Escaped(E.Message);
    } catch (int Value) {
        return "int " + std::to_string(Value);
    } catch (const std::exception& E) {
        return std::string("std::exception: ") + E.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Line by line, so that what a hanging or crashing case printed is kept.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const AnsiString Mode = ParamStr(1);
    const AnsiString Path = ExtractFilePath(ParamStr(0)) + "Dorvbpl2.bpl";
    int Handle = -1;
    const auto Call = [&] {
        if (Mode == "path") {
            Handle = 12345;
            LEUP_GetFunAdr("@FBpl2Show$qqrv", Path, &Handle);
        } else {
            LEUP_void("FBpl2Show", "Dorvbpl2");
        }
    };
    if (Mode != "invoke" && Mode != "path") {
        std::fprintf(stderr, "usage: FaultHost invoke|path\n");
        return 2;
    }

    // A good load and a failed one first: what the loader and the run-time
    // library set up once for good is not counted against the case.
    const std::string First = Outcome([] { LEUP_void("Touch", "GoodPkg"); });
    Say("before", First + ", touched " + std::to_string(Touches));
    Outcome([] { LEUP_void("FBpl2Show", "NoSuchPackage"); });

    const AnsiString Text = PublicString_Dorv;
    const int Modules = ModuleCount();
    const int Components = Application ? Application->ComponentCount : -1;
    const auto RegionsBefore = Regions();

    Say("outcome", Outcome(Call));
    if (Mode == "path") Say("handle", std::to_string(Handle));

    const auto RegionsAfter = Regions();
    Say("regions", std::to_string(Total(RegionsAfter) - Total(RegionsBefore)));
    Say("file-regions", std::to_string(FileRegions(RegionsAfter) - FileRegions(RegionsBefore)));
    Say("grown", Grown(RegionsBefore, RegionsAfter));
    Say("mapped", std::to_string(MappedRegions("Dorvbpl2.bpl")));
    Say("modules", std::to_string(ModuleCount() - Modules));
    Say("text", PublicString_Dorv == Text ? "unchanged" : "changed to " + Escaped(PublicString_Dorv));
    Say("fbpl1", Fbpl1HasOneInitializationOutstanding() ? "one initialization" : "another count");
    Say("application", Application && Screen && Application->ComponentCount == Components ? "there" : "changed");

    // Nothing half done: a second try meets the same file in the same state.
    Say("again", Outcome(Call));
    Touches = 0;
    const std::string Next = Outcome([] { LEUP_void("Touch", "GoodPkg"); });
    Say("good",
        Next + ", touched " + std::to_string(Touches) + ", mapped " + std::to_string(MappedRegions("GoodPkg.bpl")));
    std::fflush(stdout);
    return 0;
}

PACKAGE_EXPORT("@Fixture_Touched$qqrv", FixtureTouched);
