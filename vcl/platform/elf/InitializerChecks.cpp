#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>

namespace Vcl::Platform::ModuleFile {

namespace {

// The pointer that the loader stores at Address once it has relocated the
// image: false when the place holds no address in the image. Imported: the
// pointer is to a symbol of another module.
bool RelocatedPointer(const TLoadImage& Image, const TVetting& Vetting, std::uint64_t Address, std::uint64_t& Value,
                      bool& Imported) {
    Imported = false;
    const unsigned char* Raw = Image.BytesAt(Address, 8);
    if (!Raw) return false;
    Value = Load<std::uint64_t>(Raw);
    const TRelocations& Relocations = Vetting.Relocations;
    const auto Found = std::lower_bound(Relocations.begin(), Relocations.end(), Address,
                                        [](const TRelocation& R, std::uint64_t At) { return R.Offset < At; });
    if (Found != Relocations.end() && Found->Offset == Address) {
        if (Found->Type == R_X86_64_RELATIVE) {
            Value = static_cast<std::uint64_t>(Found->Addend);
            return true;
        }
        if (Found->Type == R_X86_64_64 || Found->Type == R_X86_64_GLOB_DAT || Found->Type == R_X86_64_JUMP_SLOT) {
            const auto Symbol =
                Load<Elf64_Sym>(Vetting.Symbols.Table + std::uint64_t{Found->Symbol} * sizeof(Elf64_Sym));
            Imported = Symbol.st_shndx == SHN_UNDEF;
            Value = Symbol.st_value + static_cast<std::uint64_t>(Found->Addend);
            return true;
        }
        return false;
    }
    // Packed relative relocations keep the address in place; so does a
    // program at its fixed address. Anything else stays unrelocated.
    const TDynamic& Dynamic = Vetting.Dynamic;
    if (Dynamic.Has(DT_RELR)) {
        const unsigned char* Bytes = Image.BytesAt(Dynamic.Get(DT_RELR), Dynamic.Get(DT_RELRSZ));
        std::uint64_t Next = 0;
        for (std::uint64_t I = 0; I < Dynamic.Get(DT_RELRSZ) / 8; ++I) {
            const auto Entry = Load<std::uint64_t>(Bytes + 8 * I);
            if ((Entry & 1) == 0) {
                if (Entry == Address) return true;
                Next = Entry + 8;
                continue;
            }
            if (Address >= Next && Address < Next + 63 * 8 && (Address - Next) % 8 == 0 &&
                (Entry >> ((Address - Next) / 8 + 1) & 1))
                return true;
            Next += 63 * 8;
        }
    }
    return Vetting.Program;
}

// Whether a function of the dynamic symbol table begins at Address.
bool FunctionAt(const TSymbols& Symbols, std::uint64_t Address) {
    for (std::uint64_t I = 1; I < Symbols.Count; ++I) {
        const auto Symbol = Load<Elf64_Sym>(Symbols.Table + I * sizeof(Elf64_Sym));
        if (Symbol.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(Symbol.st_info) == STT_FUNC && Symbol.st_value == Address)
            return true;
    }
    return false;
}

// Whether the index of the unwinding table (the segment PT_GNU_EH_FRAME,
// which the unwinder searches by the address where each function begins) has
// a function that begins at Address: a module linked with an entry of its own
// that no dynamic symbol names (-init of a static function) has one there.
// The index is read only in the layout that linkers write (its addresses four
// bytes each, relative to its start); any other answers no.
bool UnwoundFunctionAt(const TLoadImage& Image, const TSegments& Segments, std::uint64_t Address) {
    constexpr unsigned char Version = 1, CountAsWord = 0x03, RelativeWords = 0x3b;
    for (const Elf64_Phdr& Segment : Segments.Headers) {
        if (Segment.p_type != PT_GNU_EH_FRAME) continue;
        const unsigned char* Head = Image.BytesAt(Segment.p_vaddr, 12);
        // The pointer to the table itself takes four bytes in the layouts
        // that have a four-byte index.
        if (!Head || Head[0] != Version || (Head[1] & 0x07) != 0x03 || Head[2] != CountAsWord ||
            Head[3] != RelativeWords)
            return false;
        const auto Count = Load<std::uint32_t>(Head + 8);
        const unsigned char* Table = Image.BytesAt(Segment.p_vaddr + 12, std::uint64_t{Count} * 8);
        if (!Table) return false;
        // Sorted by the address where each function begins.
        std::uint64_t Low = 0, High = Count;
        while (Low < High) {
            const std::uint64_t Middle = Low + (High - Low) / 2;
            const std::uint64_t Begin =
                Segment.p_vaddr + static_cast<std::uint64_t>(std::int64_t{Load<std::int32_t>(Table + 8 * Middle)});
            if (Begin == Address) return true;
            if (Begin < Address)
                Low = Middle + 1;
            else
                High = Middle;
        }
        return false;
    }
    return false;
}

TProblem CheckArray(const TLoadImage& Image, const TVetting& Vetting, std::int64_t Tag, std::int64_t SizeTag,
                    const char* Problem) {
    if (!Vetting.Dynamic.Has(Tag)) return TProblem();
    for (std::uint64_t At = 0; At + 8 <= Vetting.Dynamic.Get(SizeTag); At += 8) {
        std::uint64_t Value = 0;
        bool Imported = false;
        if (!RelocatedPointer(Image, Vetting, Vetting.Dynamic.Get(Tag) + At, Value, Imported) ||
            (!Imported && !Image.IsCode(Value)))
            return Problem;
    }
    return TProblem();
}

}  // namespace

TProblem CheckInitializers(const TLoadImage& Image, const TVetting& Vetting) {
    const TDynamic& Dynamic = Vetting.Dynamic;
    // The loader calls these as they are, at the module's load address.
    if (Dynamic.Has(DT_INIT) && !Image.IsCode(Dynamic.Get(DT_INIT))) return "an initializer lies outside its code";
    if (Dynamic.Has(DT_FINI) && !Image.IsCode(Dynamic.Get(DT_FINI))) return "a finalizer lies outside its code";
    if (TProblem P = CheckArray(Image, Vetting, DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "an initializer lies outside its code"))
        return P;
    if (TProblem P =
            CheckArray(Image, Vetting, DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "an initializer lies outside its code"))
        return P;
    return CheckArray(Image, Vetting, DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "a finalizer lies outside its code");
}

TProblem CheckInitializerEntries(const TLoadImage& Image, const TVetting& Vetting,
                                 std::optional<std::uint64_t> InitSection, std::optional<std::uint64_t> FiniSection) {
    const TDynamic& Dynamic = Vetting.Dynamic;
    const auto Begins = [&](std::int64_t Tag, const std::optional<std::uint64_t>& Section) {
        const std::uint64_t Entry = Dynamic.Get(Tag);
        return !Section || !Dynamic.Has(Tag) || Entry == *Section || FunctionAt(Vetting.Symbols, Entry) ||
               UnwoundFunctionAt(Image, Vetting.Segments, Entry);
    };
    if (!Begins(DT_INIT, InitSection)) return "its initializer lies in the middle of a function";
    if (!Begins(DT_FINI, FiniSection)) return "its finalizer lies in the middle of a function";
    return TProblem();
}

TProblem CheckExportTable(const TLoadImage& Image, const TVetting& Vetting, std::uint64_t Address, std::uint64_t Size) {
    const char* const Damaged = "its table of exported names is damaged";
    if (Size % 16 != 0 || !Image.BytesAt(Address, Size)) return Damaged;
    for (std::uint64_t Row = Address; Row < Address + Size; Row += 16) {
        std::uint64_t Name = 0, Target = 0;
        bool NameImported = false, TargetImported = false;
        if (!RelocatedPointer(Image, Vetting, Row, Name, NameImported) || NameImported) return Damaged;
        // The module list skips a row without a name.
        if (Name == 0) continue;
        if (!RelocatedPointer(Image, Vetting, Row + 8, Target, TargetImported)) return Damaged;
        if (!TargetImported && !Image.SegmentHolding(Target, 1)) return Damaged;
        // The name's text ends inside the segment that holds it.
        const TLoadSegment* Holder = Image.SegmentHolding(Name, 1);
        const unsigned char* Text = Holder ? Image.BytesAt(Name, 1) : nullptr;
        if (!Text || !std::memchr(Text, 0, Holder->FileSize - (Name - Holder->Address))) return Damaged;
    }
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
