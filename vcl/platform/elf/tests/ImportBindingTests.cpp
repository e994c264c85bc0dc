// Imports compared with what the modules loaded in this process define: a
// function import that would bind to a data object, or the reverse, or data
// of another size, is refused with what the loader would have bound it to.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/ElfFile.hpp"

namespace {

using Vcl::Platform::TFileImport;
using Vcl::Platform::TModuleFile;
using Vcl::Platform::TSymbolKind;

constexpr TSymbolKind Function = TSymbolKind::Function, Data = TSymbolKind::Data, Untyped = TSymbolKind::Untyped;

struct TBindingCase {
    const char* What;
    TFileImport Import;
    const char* Problem;  // empty: it binds to what it claims
};

void PrintTo(const TBindingCase& Case, std::ostream* Out) { *Out << Case.What; }

std::string ProblemOf(const TFileImport& Import, std::vector<std::string> Needed = {}) {
    TModuleFile File;
    File.Kind = TModuleFile::SharedLibrary;
    File.ImportedSymbols = {Import};
    File.Needed = std::move(Needed);
    return Vcl::Platform::CheckImportBindings(File).Text();
}

class ImportBinding : public testing::TestWithParam<TBindingCase> {};

TEST_P(ImportBinding, IsComparedWithItsDefinition) { EXPECT_EQ(ProblemOf(GetParam().Import), GetParam().Problem); }

// Symbols of the C and C++ libraries, which this program is linked with.
INSTANTIATE_TEST_SUITE_P(
    LoadedLibraries, ImportBinding,
    testing::Values(
        TBindingCase{"FunctionAsFunction", {"malloc", "GLIBC_2.2.5", Function, 0}, ""},
        TBindingCase{"DataAsData", {"stdout", "GLIBC_2.2.5", Data, 0}, ""},
        TBindingCase{"DataOfItsSize", {"stdout", "GLIBC_2.2.5", Data, 8}, ""},
        TBindingCase{"DataWithoutVersion", {"stdout", "", Data, 0}, ""},
        TBindingCase{"IndirectFunctionAsFunction", {"memcpy", "GLIBC_2.14", Function, 0}, ""},
        TBindingCase{"OlderVersionAsFunction", {"memcpy", "GLIBC_2.2.5", Function, 0}, ""},
        TBindingCase{"Untyped", {"stdout", "GLIBC_2.2.5", Untyped, 0}, ""},
        // Left to the loader, which refuses it with its own words.
        TBindingCase{"DefinedNowhere", {"NoModuleDefinesThis", "", Function, 0}, ""},
        TBindingCase{"VersionDefinedNowhere", {"stdout", "GLIBC_9.9", Function, 0}, ""},
        TBindingCase{"FunctionAsData",
                     {"malloc", "GLIBC_2.2.5", Data, 0},
                     "it imports malloc as a data object, but libc.so.6 defines it as a function"},
        TBindingCase{"DataAsFunction",
                     {"stdout", "GLIBC_2.2.5", Function, 0},
                     "it imports stdout as a function, but libc.so.6 defines it as a data object of 8 bytes"},
        TBindingCase{"DataOfAnotherSize",
                     {"stdout", "GLIBC_2.2.5", Data, 16},
                     "it imports stdout as a data object of 16 bytes, but libc.so.6 defines it as a data object of 8 "
                     "bytes"},
        // An indirect function of the C library that the sanitizers' run time
        // does not define in its place, as it does memcpy.
        TBindingCase{"IndirectFunctionAsData",
                     {"wcsrchr", "", Data, 0},
                     "it imports wcsrchr as a data object, but libc.so.6 defines it as a function"},
        TBindingCase{"DemangledDataAsFunction",
                     {"_ZSt4cout", "GLIBCXX_3.4", Function, 0},
                     "it imports std::cout as a function, but libstdc++.so.6 defines it as a data object of 272 "
                     "bytes"}),
    [](const testing::TestParamInfo<TBindingCase>& Info) { return std::string(Info.param.What); });

// The first import that would bind to something else is the one named.
TEST(ImportBindings, NameTheFirstThatBindsToSomethingElse) {
    TModuleFile File;
    File.ImportedSymbols = {{"malloc", "", Function, 0}, {"stdout", "", Function, 0}, {"malloc", "", Data, 0}};
    EXPECT_EQ(Vcl::Platform::CheckImportBindings(File).Text(),
              "it imports stdout as a function, but libc.so.6 defines it as a data object of 8 bytes");
}

// A module that the file requires, loaded already for another module's own
// use, is looked in after the global scope; one that it does not require is
// not.
TEST(ImportBindings, LookInTheRequiredModulesLoadedAlready) {
    void* Sample = dlopen(SAMPLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Sample, nullptr) << dlerror();
    const TFileImport Import{"_Z21SampleDependencyValuev", "", Data, 0};
    EXPECT_EQ(ProblemOf(Import, {"libResSampleDependency.so"}),
              "it imports SampleDependencyValue() as a data object, but libResSampleDependency.so defines it as a "
              "function");
    EXPECT_EQ(ProblemOf({"_Z21SampleDependencyValuev", "", Function, 0}, {"libResSampleDependency.so"}), "");
    EXPECT_EQ(ProblemOf(Import), "");
    dlclose(Sample);
    // Once it is gone, the loader would load it anew: its file is not read here.
    EXPECT_EQ(ProblemOf(Import, {"libResSampleDependency.so"}), "");
}

}  // namespace
