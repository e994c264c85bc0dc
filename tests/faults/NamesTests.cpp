// Odd names given to the locator, as function names and as package names,
// through LEUP_void and LEUP_GetFunAdr, against the fixture packages beside
// the test program; and the heap across many failed lookups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Measures.hpp"
#include "Leupfun.h"
#include "TestSupport.hpp"

namespace {

using Vcl::Testing::Escaped;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

int Touches = 0;
void FixtureTouched() { ++Touches; }

AnsiString Bytes(const std::string& Text) { return AnsiString(Text.data(), static_cast<int>(Text.size())); }

enum TCall { Invoke, Find };

// How a call ended: "touched N" or "null" or "found, touched N" or "Exception: <message>".
std::string Outcome(TCall Call, const AnsiString& Function, const AnsiString& Package) {
    Touches = 0;
    try {
        if (Call == Invoke) {
            LEUP_void(Function, Package);
            return "touched " + std::to_string(Touches);
        }
        int Handle = 12345;
        void* Address = LEUP_GetFunAdr(Function, Package, &Handle);
        if (!Address) return "null, handle " + std::to_string(Handle);
        reinterpret_cast<void (*)()>(Address)();
        if (Handle != 0) UnloadPackage(Handle);
        return "found, touched " + std::to_string(Touches);
    } catch (const Exception& E) {
        return Escaped(E.ClassName()) + ": " + Escaped(E.Message);
    }
}

struct TNameCase {
    const char* What;
    TCall Call;
    std::string Function;
    std::string Package;
    std::string Expected;  // as Outcome tells it; {bin} for the program's directory
};

std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

const std::string N255(255, 'n'), N4096(4096, 'n'), N10000(10000, 'n'), N10001(10001, 'n');
const std::string P255(255, 'p'), P4096(4096, 'p'), P10001(10001, 'p');
const std::string U255(255, 'P'), U4096(4096, 'P'), U10001(10001, 'P');
// "Функция" and "Пакет", "ПАКЕТ" in code page 1251.
const std::string Cyrillic = "\xD4\xF3\xED\xEA\xF6\xE8\xFF";
const std::string CyrillicPackage = "\xCF\xE0\xEA\xE5\xF2", CyrillicUpper = "\xCF\xC0\xCA\xC5\xD2";

std::string NotInGood(const std::string& Short) {
    return "Exception: Function " + Escaped(Bytes(Short)) + " not found in module GOODPKG.BPL";
}
std::string NotActive(const std::string& Short) {
    return "Exception: Function " + Escaped(Bytes(Short)) + " not found in active modules list";
}
std::string NoFile(const std::string& File) {
    return "Exception: LoadPackage (" + Escaped(Bytes(File)) + ")\\x0D\\x0APackage file " + Escaped(Bytes(File)) +
           " not found in {bin}";
}

const std::vector<TNameCase> FunctionNames = {
    {"Empty", Invoke, "", "GoodPkg", "touched 0"},
    {"Empty", Find, "", "GoodPkg", "null, handle 0"},
    {"Blank", Invoke, "  \t ", "GoodPkg", NotInGood("$qqrv")},
    {"Blank", Find, "  \t ", "GoodPkg", "null, handle 0"},
    {"OneCharacter", Invoke, "x", "GoodPkg", NotInGood("x")},
    {"OneCharacter", Find, "x", "GoodPkg", NotInGood("")},
    {"OneCharacterNoPackage", Find, "x", "", NotActive("")},
    {"Length255", Invoke, N255, "GoodPkg", NotInGood(N255)},
    {"Length255", Find, "@" + N255 + "$qqrv", "GoodPkg", NotInGood(N255)},
    {"Length4096", Invoke, N4096, "GoodPkg", NotInGood(N4096)},
    {"Length4096", Find, "@" + N4096 + "$qqrv", "", NotActive(N4096)},
    {"Length10000", Invoke, N10000, "GoodPkg", NotInGood(N10000)},
    // Longer names are cut at 10000 characters in the message.
    {"Length10001", Invoke, N10001, "GoodPkg", NotInGood(N10000)},
    {"Length10001", Find, "@" + N10001 + "$qqrv", "", NotActive(N10000)},
    // Control characters at the ends are blanks to Trim; inside they are part of the name.
    {"ControlCharactersAround", Invoke, "\x01Touch\x1F", "GoodPkg", "touched 1"},
    {"ControlCharactersAround", Find, "\x02@Touch$qqrv\x7", "GoodPkg", "found, touched 1"},
    {"ControlCharacterInside", Invoke, "To\x01uch", "GoodPkg", NotInGood("To\x01uch")},
    {"LineBreakInside", Find, "@Tou\r\nch$qqrv", "", NotActive("Tou\r\nch")},
    {"DeleteAtTheEnd", Invoke, "Touch\x7F", "GoodPkg", NotInGood("Touch\x7F")},
    {"ParentDirectory", Invoke, "../", "GoodPkg", NotInGood("../")},
    {"Origin", Invoke, "$ORIGIN", "GoodPkg", NotInGood("$ORIGIN$qqrv")},
    {"Origin", Find, "$ORIGIN", "", NotActive("ORIGIN")},
    {"Cyrillic", Invoke, Cyrillic, "GoodPkg", NotInGood(Cyrillic)},
    {"Cyrillic", Find, "@" + Cyrillic + "$qqrv", "", NotActive(Cyrillic)},
};

const std::vector<TNameCase> PackageNames = {
    {"Empty", Invoke, "Touch", "", NotActive("Touch")},
    {"Empty", Find, "@Touch$qqrv", "", NotActive("Touch")},
    {"Blank", Invoke, "Touch", " \t\r\n ", NotActive("Touch")},
    {"OneCharacter", Invoke, "Touch", "x", NoFile("X.BPL")},
    {"OneCharacter", Find, "@Touch$qqrv", "x", NoFile("X.BPL")},
    {"Length255", Invoke, "Touch", P255, NoFile(U255 + ".BPL")},
    {"Length4096", Find, "@Touch$qqrv", P4096, NoFile(U4096 + ".BPL")},
    {"Length10001", Invoke, "Touch", P10001, NoFile(U10001 + ".BPL")},
    {"ControlCharactersAround", Invoke, "Touch", "\x01GoodPkg\x1F", "touched 1"},
    {"ControlCharacterInside", Invoke, "Touch", "Good\x01Pkg", NoFile("GOOD\x01PKG.BPL")},
    {"ZeroCharacterInside", Find, "@Touch$qqrv", std::string("Good\0Pkg", 8),
     "Exception: LoadPackage (GOOD\\x00PKG.BPL)\\x0D\\x0AThe package name GOOD\\x00PKG.BPL contains a zero character"},
    {"ParentDirectory", Invoke, "Touch", "../",
     "Exception: LoadPackage (../)\\x0D\\x0A../: a directory, not a package file"},
    {"ParentDirectory", Find, "@Touch$qqrv", "..",
     "Exception: LoadPackage (..)\\x0D\\x0A{bin}..: a directory, not a package file"},
    // No expansion: "$ORIGIN" is a name like any other.
    {"Origin", Invoke, "Touch", "$ORIGIN", NoFile("$ORIGIN.BPL")},
    {"OriginDirectory", Find, "@Touch$qqrv", "$ORIGIN/GoodPkg",
     "Exception: LoadPackage ($ORIGIN/GOODPKG.BPL)\\x0D\\x0APackage file $ORIGIN/GOODPKG.BPL not found"},
    {"Cyrillic", Invoke, "Touch", CyrillicPackage, NoFile(CyrillicUpper + ".BPL")},
};

// Runs in a directory of its own, where "../" and "$ORIGIN/" lead nowhere
// but to what the test put there.
class LocatorNames : public testing::Test {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::create_directory(Dir.Path() + "Work");
        ASSERT_EQ(chdir((Dir.Path() + "Work").c_str()), 0);
        ModulesBefore = ModuleCount();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(Previous.c_str()), 0);
        EXPECT_EQ(ModuleCount(), ModulesBefore) << "a package was left loaded";
        EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    }
    void Check(const std::vector<TNameCase>& Cases) {
        for (const TNameCase& C : Cases) {
            SCOPED_TRACE(std::string(C.What) + (C.Call == Invoke ? " through LEUP_void" : " through LEUP_GetFunAdr"));
            EXPECT_EQ(Outcome(C.Call, Bytes(C.Function), Bytes(C.Package)),
                      Replaced(C.Expected, "{bin}", ProgramDirectory()));
            EXPECT_EQ(ModuleCount(), ModulesBefore);
        }
    }
    Vcl::Testing::TTempDirectory Dir;
    std::string Previous;
    int ModulesBefore = 0;
};

TEST_F(LocatorNames, AsFunctionNames) { Check(FunctionNames); }

TEST_F(LocatorNames, AsPackageNames) { Check(PackageNames); }

TEST_F(LocatorNames, PackageNamesWithADirectoryAreTakenFromTheCurrentOne) {
    Vcl::Testing::CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir.Path() + "GoodPkg.bpl");
    EXPECT_EQ(Outcome(Invoke, "Touch", "../goodpkg.bpl"), "touched 1");
    EXPECT_EQ(Outcome(Find, "@Touch$qqrv", "./../GOODPKG.bpl"), "found, touched 1");
}

// A name in code page 1251 finds the file whose UTF-8 name it spells, whatever the case.
TEST_F(LocatorNames, CyrillicPackageNamesFindTheirFiles) {
    Vcl::Testing::CopyFile(ProgramDirectory() + "GoodPkg.bpl",
                           Dir.Path() + "\xD0\x9F\xD0\xB0\xD0\xBA\xD0\xB5\xD1\x82.bpl");  // Пакет.bpl
    const AnsiString Lower = Bytes(Dir.Path() + "\xEF\xE0\xEA\xE5\xF2");                  // .../пакет
    EXPECT_EQ(Outcome(Invoke, "Touch", Lower), "touched 1");
    EXPECT_EQ(Outcome(Find, "@Touch$qqrv", Lower + ".BPL"), "found, touched 1");
    EXPECT_EQ(Outcome(Invoke, "Touch", Bytes("../" + CyrillicPackage + ".bpl")), "touched 1");
}

// Every failed lookup gives back what it took. After a warm-up, which lets
// the loader and the run-time library set up what they keep for good, the
// heap in use may differ by a few blocks of allocator bookkeeping at most:
// 4 KiB, while a leak of the smallest block (16 bytes) on each of the 10000
// lookups of a kind would be 160000 bytes.
TEST_F(LocatorNames, TenThousandFailedLookupsGrowNoMemory) {
    const int Lookups = 10000;
    const std::size_t Tolerance = 4096;
    struct TKind {
        const char* What;
        TCall Call;
        const char* Function;
        const char* Package;
    };
    for (const TKind& Kind : {TKind{"in no active module", Find, "@Nowhere$qqrv", ""},
                              TKind{"no package file", Invoke, "Nowhere", "NoSuchPackage"},
                              TKind{"not in the package", Invoke, "Nowhere", "GoodPkg"},
                              TKind{"a refused package", Invoke, "Nowhere", "NoFinalize"}}) {
        SCOPED_TRACE(Kind.What);
        const std::string First = Outcome(Kind.Call, Kind.Function, Kind.Package);
        ASSERT_EQ(First.rfind("Exception: ", 0), 0u) << First;
        for (int I = 0; I < 100; ++I) Outcome(Kind.Call, Kind.Function, Kind.Package);
        const std::size_t Before = Faults::HeapInUse();
        for (int I = 0; I < Lookups; ++I) Outcome(Kind.Call, Kind.Function, Kind.Package);
        const std::size_t After = Faults::HeapInUse();
        EXPECT_LE(After, Before + Tolerance) << "grew by " << After - Before << " bytes";
        EXPECT_EQ(Outcome(Kind.Call, Kind.Function, Kind.Package), First);
    }
}

}  // namespace

PACKAGE_EXPORT("@Fixture_Touched$qqrv", FixtureTouched);
