// The reader of module files, on any bytes, both for loading and whole: it
// never crashes or reads outside the file, what it refuses it refuses with a
// reason and nothing else, and a whole reading agrees with the one for loading.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzCheck.hpp"
#include "platform/ElfFile.hpp"
#include "platform/elf/ModuleFileReader.hpp"

using namespace Vcl::Platform;

namespace {

void CheckRefusal(const TModuleFile& File) {
    FUZZ_CHECK(!File.Problem.empty());
    FUZZ_CHECK(File.Needed.empty() && !File.HasResources && File.Resources.empty());
    FUZZ_CHECK(File.UnloadFindings.empty() && File.Exports.empty() && File.Symbols.empty() && File.Imports.empty());
    FUZZ_CHECK(File.ImportedSymbols.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // The input as a file, the same one for every input, gone when the fuzzer ends.
    static std::string Path = (std::filesystem::temp_directory_path() / "dorv-module-XXXXXX").string();
    static const int Fd = [] {
        const int Made = mkstemp(Path.data());
        if (Made >= 0) std::atexit([] { unlink(Path.c_str()); });
        return Made;
    }();
    FUZZ_CHECK(Fd >= 0);
    FUZZ_CHECK(ftruncate(Fd, 0) == 0);
    FUZZ_CHECK(Size == 0 || pwrite(Fd, Data, Size, 0) == static_cast<ssize_t>(Size));

    const TModuleFile ForLoading = InspectModuleFile(Path);
    if (ForLoading.Kind == TModuleFile::SharedLibrary) {
        FUZZ_CHECK(ForLoading.Problem.empty() && ForLoading.Resources.size() <= Size);
        FUZZ_CHECK(ForLoading.Exports.empty() && ForLoading.Symbols.empty());  // read whole only
        // The imports' texts lie in the copy of the string table that the result keeps.
        for (const TFileImport& Import : ForLoading.ImportedSymbols)
            FUZZ_CHECK(ForLoading.ImportNames && Import.Name >= ForLoading.ImportNames->data() &&
                       Import.Name < ForLoading.ImportNames->data() + ForLoading.ImportNames->size() &&
                       Import.Version >= ForLoading.ImportNames->data() &&
                       Import.Version < ForLoading.ImportNames->data() + ForLoading.ImportNames->size());
        // Whatever the file imports, its comparison with this process's modules ends with an answer.
        (void)CheckImportBindings(ForLoading);
    } else {
        CheckRefusal(ForLoading);
    }

    const TModuleFile Whole = ReadModuleFile(Path);
    if (Whole.Kind == TModuleFile::SharedLibrary || Whole.Kind == TModuleFile::Program) {
        FUZZ_CHECK(Whole.Problem.empty() == (Whole.Kind == TModuleFile::SharedLibrary));
        FUZZ_CHECK(Whole.Resources.size() <= Size);
        for (const TFileExport& Export : Whole.Exports) FUZZ_CHECK(Export.Name.size() <= 4096);
        // What the loader is told of a library, the whole reading tells too.
        if (Whole.Kind == TModuleFile::SharedLibrary) {
            FUZZ_CHECK(ForLoading.Kind == TModuleFile::SharedLibrary);
            FUZZ_CHECK(Whole.Needed == ForLoading.Needed && Whole.Resources == ForLoading.Resources);
            FUZZ_CHECK(Whole.ImportedSymbols.size() == ForLoading.ImportedSymbols.size());
            for (const TUnloadFinding& Finding : ForLoading.UnloadFindings)
                FUZZ_CHECK(FindUnloadFinding(Whole, Finding.What));
        }
    } else {
        CheckRefusal(Whole);
    }
    return 0;
}
