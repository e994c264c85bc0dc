#include "platform/elf/ModuleFileChecks.hpp"

namespace Vcl::Platform::ModuleFile {

TProblem CheckForLoading(const Elf64_Ehdr& Header, TLoadImage& Image, TVetting& Vetting) {
    if (TProblem Problem = CheckProgramHeaders(Header, Image, Vetting.Segments)) return Problem;
    const Elf64_Phdr& Dynamic = Vetting.Segments.Headers[static_cast<std::size_t>(Vetting.Segments.Dynamic)];
    if (TProblem Problem = CheckDynamicSection(Image, Dynamic, Vetting.Dynamic)) return Problem;
    Vetting.Program = Header.e_type == ET_EXEC || (Vetting.Dynamic.Flags1 & DF_1_PIE);
    if (TProblem Problem = CheckSymbolTables(Image, Vetting.Dynamic, Vetting.Symbols)) return Problem;
    if (TProblem Problem = CheckSymbols(Image, Vetting.Symbols, Vetting.Segments)) return Problem;
    if (TProblem Problem = CheckRelocations(Image, Vetting.Dynamic, Vetting.Symbols, Vetting.Program,
                                            Vetting.Segments.ThreadLocal >= 0, Dynamic, Vetting.Relocations))
        return Problem;
    if (TProblem Problem = CheckVersions(Image, Vetting.Dynamic, Vetting.Symbols)) return Problem;
    return CheckInitializers(Image, Vetting);
}

}  // namespace Vcl::Platform::ModuleFile
