#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>

namespace Vcl::Platform::ModuleFile {

namespace {

// More records in a version table than any module has: the loader follows
// their links without a bound.
constexpr int MostVersionRecords = 4096;

bool NameInside(const TSymbols& Symbols, std::uint64_t Offset) { return Offset < Symbols.StringsSize; }

// A version record where the loader reads it unchanged: not in writable
// memory, which holds the dynamic section that the loader adjusts in place
// before it checks the versions.
const unsigned char* ReadOnlyRecord(const TLoadImage& Image, std::uint64_t Address, std::uint64_t Size) {
    return Image.IsWritable(Address, Size) ? nullptr : Image.BytesAt(Address, Size);
}

// The version needs: for each required module the versions of it that the
// module was linked against. The loader finds each module among those
// loaded, asserting that it is there.
TProblem CheckVersionNeeds(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols,
                           std::uint32_t& Highest) {
    const char* const Damaged = "its version needs are damaged";
    std::uint64_t At = Dynamic.Get(DT_VERNEED);
    int Records = 0;
    for (std::uint64_t Count = 1;; ++Count) {
        const unsigned char* Bytes = ReadOnlyRecord(Image, At, sizeof(Elf64_Verneed));
        if (!Bytes || ++Records > MostVersionRecords) return Damaged;
        const auto Need = Load<Elf64_Verneed>(Bytes);
        if (Need.vn_version != VER_NEED_CURRENT || !NameInside(Symbols, Need.vn_file)) return Damaged;
        bool Required = false;
        for (const std::uint64_t Name : Dynamic.Needed)
            Required = Required || std::strcmp(Symbols.Strings + Name, Symbols.Strings + Need.vn_file) == 0;
        if (!Required) return "a version need names a module that it does not require";
        std::uint64_t Aux = At + Need.vn_aux;
        for (std::uint32_t N = 1;; ++N) {
            const unsigned char* AuxBytes = ReadOnlyRecord(Image, Aux, sizeof(Elf64_Vernaux));
            if (!AuxBytes || ++Records > MostVersionRecords) return Damaged;
            const auto A = Load<Elf64_Vernaux>(AuxBytes);
            if (!NameInside(Symbols, A.vna_name)) return Damaged;
            Highest = std::max<std::uint32_t>(Highest, A.vna_other & 0x7fff);
            if (A.vna_next == 0) {
                if (N != Need.vn_cnt) return Damaged;
                break;
            }
            Aux += A.vna_next;
        }
        if (Need.vn_next == 0) {
            if (Dynamic.Has(DT_VERNEEDNUM) && Count != Dynamic.Get(DT_VERNEEDNUM)) return Damaged;
            return TProblem();
        }
        At += Need.vn_next;
    }
}

// The versions that the module defines.
TProblem CheckVersionDefinitions(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols,
                                 std::uint32_t& Highest) {
    const char* const Damaged = "its version definitions are damaged";
    std::uint64_t At = Dynamic.Get(DT_VERDEF);
    int Records = 0;
    for (std::uint64_t Count = 1;; ++Count) {
        const unsigned char* Bytes = ReadOnlyRecord(Image, At, sizeof(Elf64_Verdef));
        if (!Bytes || ++Records > MostVersionRecords) return Damaged;
        const auto Def = Load<Elf64_Verdef>(Bytes);
        if (Def.vd_version != VER_DEF_CURRENT || Def.vd_cnt == 0) return Damaged;
        Highest = std::max<std::uint32_t>(Highest, Def.vd_ndx & 0x7fff);
        std::uint64_t Aux = At + Def.vd_aux;
        for (std::uint32_t N = 1;; ++N) {
            const unsigned char* AuxBytes = ReadOnlyRecord(Image, Aux, sizeof(Elf64_Verdaux));
            if (!AuxBytes || ++Records > MostVersionRecords) return Damaged;
            const auto A = Load<Elf64_Verdaux>(AuxBytes);
            if (!NameInside(Symbols, A.vda_name)) return Damaged;
            if (A.vda_next == 0 || N == Def.vd_cnt) break;
            Aux += A.vda_next;
        }
        if (Def.vd_next == 0) {
            if (Dynamic.Has(DT_VERDEFNUM) && Count != Dynamic.Get(DT_VERDEFNUM)) return Damaged;
            return TProblem();
        }
        At += Def.vd_next;
    }
}

}  // namespace

TProblem CheckVersions(const TLoadImage& Image, const TDynamic& Dynamic, const TSymbols& Symbols) {
    std::uint32_t Highest = 0;
    if (Dynamic.Has(DT_VERNEED)) {
        if (TProblem Problem = CheckVersionNeeds(Image, Dynamic, Symbols, Highest)) return Problem;
    }
    if (Dynamic.Has(DT_VERDEF)) {
        if (TProblem Problem = CheckVersionDefinitions(Image, Dynamic, Symbols, Highest)) return Problem;
    }
    // With versions to give, the loader reads the symbols' versions.
    if (!Dynamic.Has(DT_VERSYM)) return Highest == 0 ? TProblem() : "its version tables give versions to no symbols";
    // The loader indexes the versions it read with each symbol's version,
    // and has none to index when the tables give no version.
    const unsigned char* Versions = Image.BytesAt(Dynamic.Get(DT_VERSYM), Symbols.Count * 2);
    if (!Versions) return TableOutside;
    if (Highest == 0 && Symbols.Count > 0) return "its symbols have versions that no version table gives";
    for (std::uint64_t I = 0; I < Symbols.Count; ++I)
        if ((Load<std::uint16_t>(Versions + 2 * I) & 0x7fff) > Highest)
            return "its symbols have versions that no version table gives";
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
