// Imports that bind to what they claim to be: what a module's file declares
// of each symbol it imports, read from its vetted tables, and what the
// dynamic loader would bind it to in this process, read from the tables of
// the modules loaded already.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/ElfFile.hpp"
#include "platform/ProcessImage.hpp"
#include "platform/Runtime.hpp"
#include "platform/elf/ModuleFileReading.hpp"

namespace Vcl::Platform {

namespace {

TSymbolKind KindOf(unsigned char Info) {
    switch (ELF64_ST_TYPE(Info)) {
    case STT_FUNC:
    case STT_GNU_IFUNC: return TSymbolKind::Function;
    case STT_OBJECT:
    case STT_COMMON: return TSymbolKind::Data;
    case STT_TLS: return TSymbolKind::ThreadLocal;
    default: return TSymbolKind::Untyped;
    }
}

// The names of the versions that the file needs, by their index (vna_other),
// as offsets in its string table; 0 for an index that names none.
std::vector<std::uint64_t> NeededVersions(const ModuleFile::TLoadImage& Image, const ModuleFile::TVetting& Vetting) {
    std::vector<std::uint64_t> Names;
    const ModuleFile::TDynamic& Dynamic = Vetting.Dynamic;
    if (!Dynamic.Has(DT_VERNEED)) return Names;
    // The chains were checked to end inside the image.
    for (std::uint64_t At = Dynamic.Get(DT_VERNEED);;) {
        const auto Need = ModuleFile::Load<Elf64_Verneed>(Image.BytesAt(At, sizeof(Elf64_Verneed)));
        for (std::uint64_t Aux = At + Need.vn_aux;;) {
            const auto Named = ModuleFile::Load<Elf64_Vernaux>(Image.BytesAt(Aux, sizeof(Elf64_Vernaux)));
            const std::size_t Index = Named.vna_other & 0x7fff;
            if (Names.size() <= Index) Names.resize(Index + 1);
            Names[Index] = Named.vna_name;
            if (Named.vna_next == 0) break;
            Aux += Named.vna_next;
        }
        if (Need.vn_next == 0) return Names;
        At += Need.vn_next;
    }
}

// A loaded module's own tables, as the loader keeps them in its memory.
class TLoadedTables {
public:
    TLoadedTables(std::uintptr_t Base, const ElfW(Dyn) * Dynamic) : Base(Base) {
        ElfW(Addr) Definitions = 0;
        for (const ElfW(Dyn)* Entry = Dynamic; Entry && Entry->d_tag != DT_NULL; ++Entry) {
            switch (Entry->d_tag) {
            case DT_GNU_HASH: GnuHash = Pointer<std::uint32_t>(Entry->d_un.d_ptr); break;
            case DT_HASH: SysvHash = Pointer<std::uint32_t>(Entry->d_un.d_ptr); break;
            case DT_SYMTAB: Symbols = Pointer<ElfW(Sym)>(Entry->d_un.d_ptr); break;
            case DT_STRTAB: Strings = Pointer<char>(Entry->d_un.d_ptr); break;
            case DT_VERSYM: Versions = Pointer<std::uint16_t>(Entry->d_un.d_ptr); break;
            case DT_VERDEF: Definitions = Entry->d_un.d_ptr; break;
            case DT_SONAME: SonameAt = Entry->d_un.d_val; break;
            default: break;
            }
        }
        if (Definitions && Strings) ReadVersionNames(Pointer<ElfW(Verdef)>(Definitions));
    }

    // The symbol that the module defines under this name and version, as the
    // loader matches them: a version asked for is the one that the symbol's
    // version names; none asked for takes the default one.
    const ElfW(Sym) * Find(const char* Name, const char* Version) const {
        if (!Symbols || !Strings) return nullptr;
        if (GnuHash) return FindByGnuHash(Name, Version);
        if (SysvHash) return FindBySysvHash(Name, Version);
        return nullptr;
    }

    // The name that the module gives itself, or null.
    const char* Soname() const { return Strings && SonameAt ? Strings + SonameAt : nullptr; }

private:
    // The loader adjusts the addresses of its dynamic section in place, but
    // for modules whose section is read-only (the kernel's vDSO).
    template <typename T>
    const T* Pointer(ElfW(Addr) Address) const {
        return reinterpret_cast<const T*>(Address < Base ? Address + Base : Address);
    }

    // The name of each version that the module defines, by its index.
    void ReadVersionNames(const ElfW(Verdef) * Def) {
        for (;; Def = reinterpret_cast<const ElfW(Verdef)*>(reinterpret_cast<const char*>(Def) + Def->vd_next)) {
            const auto* Aux = reinterpret_cast<const ElfW(Verdaux)*>(reinterpret_cast<const char*>(Def) + Def->vd_aux);
            if (VersionNames.size() <= Def->vd_ndx) VersionNames.resize(Def->vd_ndx + 1u);
            VersionNames[Def->vd_ndx] = Strings + Aux->vda_name;
            if (Def->vd_next == 0) return;
        }
    }

    bool Matches(std::uint32_t Index, const char* Name, const char* Version) const {
        const ElfW(Sym)& Symbol = Symbols[Index];
        if (Symbol.st_shndx == SHN_UNDEF || std::strcmp(Strings + Symbol.st_name, Name) != 0) return false;
        if (!Versions) return true;
        const std::uint16_t Given = Versions[Index];
        if (!*Version) return (Given & 0x8000) == 0;
        const std::size_t Defined = Given & 0x7fff;
        return Defined < VersionNames.size() && VersionNames[Defined] &&
               std::strcmp(Version, VersionNames[Defined]) == 0;
    }

    const ElfW(Sym) * FindByGnuHash(const char* Name, const char* Version) const {
        std::uint32_t Hash = 5381;
        for (const char* C = Name; *C; ++C) Hash = Hash * 33 + static_cast<unsigned char>(*C);
        const std::uint32_t Buckets = GnuHash[0], Bias = GnuHash[1], Words = GnuHash[2];
        if (Buckets == 0) return nullptr;
        const std::uint32_t* Bucket = GnuHash + 4 + std::size_t{Words} * (sizeof(ElfW(Addr)) / 4);
        const std::uint32_t* Chain = Bucket + Buckets;
        std::uint32_t Index = Bucket[Hash % Buckets];
        if (Index < Bias) return nullptr;
        for (;; ++Index) {
            const std::uint32_t Link = Chain[Index - Bias];
            if ((Link | 1) == (Hash | 1) && Matches(Index, Name, Version)) return &Symbols[Index];
            if (Link & 1) return nullptr;
        }
    }

    const ElfW(Sym) * FindBySysvHash(const char* Name, const char* Version) const {
        std::uint32_t Hash = 0;
        for (const char* C = Name; *C; ++C) {
            Hash = (Hash << 4) + static_cast<unsigned char>(*C);
            Hash = (Hash ^ ((Hash >> 24) & 0xf0)) & 0x0fffffff;
        }
        const std::uint32_t Buckets = SysvHash[0], Chains = SysvHash[1];
        if (Buckets == 0) return nullptr;
        const std::uint32_t* Chain = SysvHash + 2 + Buckets;
        for (std::uint32_t Index = SysvHash[2 + Hash % Buckets]; Index != 0 && Index < Chains; Index = Chain[Index])
            if (Matches(Index, Name, Version)) return &Symbols[Index];
        return nullptr;
    }

    std::uintptr_t Base;
    const std::uint32_t* GnuHash = nullptr;
    const std::uint32_t* SysvHash = nullptr;
    const ElfW(Sym) * Symbols = nullptr;
    const char* Strings = nullptr;
    const std::uint16_t* Versions = nullptr;
    std::uint64_t SonameAt = 0;
    std::vector<const char*> VersionNames;
};

struct TDefinition {
    TSymbolKind Kind;
    std::uint64_t Size;
    const char* Module;  // the file of the module that defines it, as the loader knows it; empty for the program
};

const char* BaseName(const char* Path) {
    const char* Slash = std::strrchr(Path, '/');
    return Slash ? Slash + 1 : Path;
}

// Where each import of one file would bind: the loader's own lookup in the
// global scope, then, for what it does not find there, the tables of the
// modules that the file requires that are loaded already. Each module's
// tables are read once.
class TBindings {
public:
    explicit TBindings(const std::vector<std::string>& Needed) : Needed(Needed) {}

    std::optional<TDefinition> Find(const TFileImport& Import) {
        if (std::optional<TDefinition> Found = InGlobalScope(Import)) return Found;
        if (!RequiredFound) FindRequired();
        for (const TModule& Module : Required)
            if (const ElfW(Sym)* Symbol = Tables(Module.Base, Module.Dynamic).Find(Import.Name, Import.Version))
                return TDefinition{KindOf(Symbol->st_info), Symbol->st_size, Module.Name};
        return std::nullopt;
    }

private:
    struct TModule {
        std::uintptr_t Base;
        const ElfW(Dyn) * Dynamic;
        const char* Name;
    };

    // The program, what it was linked with, and what was opened for all:
    // where the loader looks first for every import of a library that it
    // opens for the library's own use. The module that defines the import is
    // the one whose image holds the address that the loader finds, and the
    // definition its own symbol there of that name and version; nothing when
    // the address lies in no module's image (an absolute symbol, another
    // thread's storage).
    std::optional<TDefinition> InGlobalScope(const TFileImport& Import) {
        static void* const GlobalScope = dlopen(nullptr, RTLD_LAZY);
        void* Address =
            *Import.Version ? dlvsym(GlobalScope, Import.Name, Import.Version) : dlsym(GlobalScope, Import.Name);
        if (!Address) return std::nullopt;
        dl_find_object Found{};
        if (_dl_find_object(Address, &Found) != 0 || !Found.dlfo_link_map) return std::nullopt;
        const struct link_map* Map = Found.dlfo_link_map;
        const ElfW(Sym)* Symbol = Tables(Map->l_addr, Map->l_ld).Find(Import.Name, Import.Version);
        // An indirect function is found at the address that its resolver chose.
        if (!Symbol || (ELF64_ST_TYPE(Symbol->st_info) != STT_GNU_IFUNC &&
                        Map->l_addr + Symbol->st_value != reinterpret_cast<std::uintptr_t>(Address)))
            return std::nullopt;
        return TDefinition{KindOf(Symbol->st_info), Symbol->st_size, Map->l_name};
    }

    // The loader finds a required module among those loaded by its file
    // name, else by the name that the module gives itself.
    void FindRequired() {
        RequiredFound = true;
        std::vector<TModule> Loaded;
        dl_iterate_phdr(
            [](dl_phdr_info* Info, std::size_t, void* Into) {
                for (int I = 0; I < Info->dlpi_phnum; ++I)
                    if (Info->dlpi_phdr[I].p_type == PT_DYNAMIC && Info->dlpi_name && *Info->dlpi_name)
                        static_cast<std::vector<TModule>*>(Into)->push_back(
                            {Info->dlpi_addr,
                             reinterpret_cast<const ElfW(Dyn)*>(Info->dlpi_addr + Info->dlpi_phdr[I].p_vaddr),
                             Info->dlpi_name});
                return 0;
            },
            &Loaded);
        for (const std::string& Name : Needed) {
            auto Found = std::find_if(Loaded.begin(), Loaded.end(),
                                      [&](const TModule& Module) { return Name == BaseName(Module.Name); });
            if (Found == Loaded.end())
                Found = std::find_if(Loaded.begin(), Loaded.end(), [&](const TModule& Module) {
                    const char* Soname = Tables(Module.Base, Module.Dynamic).Soname();
                    return Soname && Name == Soname;
                });
            if (Found != Loaded.end()) Required.push_back(*Found);
        }
    }

    const TLoadedTables& Tables(std::uintptr_t Base, const ElfW(Dyn) * Dynamic) {
        for (const auto& [Known, Read] : Cache)
            if (Known == Dynamic) return Read;
        return Cache.emplace_back(Dynamic, TLoadedTables(Base, Dynamic)).second;
    }

    const std::vector<std::string>& Needed;
    bool RequiredFound = false;
    std::vector<TModule> Required;
    std::vector<std::pair<const ElfW(Dyn)*, TLoadedTables>> Cache;
};

std::string Described(TSymbolKind Kind, std::uint64_t Size) {
    switch (Kind) {
    case TSymbolKind::Function: return "a function";
    case TSymbolKind::Data: return Size ? "a data object of " + std::to_string(Size) + " bytes" : "a data object";
    case TSymbolKind::ThreadLocal: return "thread-local storage";
    case TSymbolKind::Untyped: break;
    }
    return "a symbol of no type";
}

}  // namespace

void ModuleFile::ReadImports(const TLoadImage& Image, const TVetting& Vetting, TModuleFile& Result) {
    const TSymbols& Symbols = Vetting.Symbols;
    // The string table ends with a zero byte; so does every text in it.
    auto Names = std::make_shared<std::string>(Symbols.Strings, Symbols.StringsSize);
    const std::vector<std::uint64_t> Versions = NeededVersions(Image, Vetting);
    const unsigned char* Indexes =
        Vetting.Dynamic.Has(DT_VERSYM) ? Image.BytesAt(Vetting.Dynamic.Get(DT_VERSYM), Symbols.Count * 2) : nullptr;
    std::vector<TFileImport>& Imports = Result.ImportedSymbols;
    for (std::uint64_t I = 1; I < Symbols.Count; ++I) {
        const auto Symbol = Load<Elf64_Sym>(Symbols.Table + I * sizeof(Elf64_Sym));
        if (Symbol.st_shndx != SHN_UNDEF || Symbol.st_name == 0) continue;
        std::uint64_t Version = Symbols.StringsSize - 1;  // its last byte: an empty text
        if (Indexes)
            if (const std::size_t Index = Load<std::uint16_t>(Indexes + 2 * I) & 0x7fff;
                Index < Versions.size() && Versions[Index] != 0)
                Version = Versions[Index];
        Imports.push_back(
            {Names->data() + Symbol.st_name, Names->data() + Version, KindOf(Symbol.st_info), Symbol.st_size});
    }
    Result.ImportNames = std::move(Names);
}

TProblem CheckImportBindings(const TModuleFile& File) {
    TBindings Bindings(File.Needed);
    for (const TFileImport& Import : File.ImportedSymbols) {
        if (Import.Kind == TSymbolKind::Untyped || Import.Kind == TSymbolKind::ThreadLocal) continue;
        const std::optional<TDefinition> Definition = Bindings.Find(Import);
        if (!Definition) continue;
        // A definition of no type (a label of assembly code) claims nothing.
        const bool SameKind = Definition->Kind == Import.Kind || Definition->Kind == TSymbolKind::Untyped;
        const bool SameSize = Import.Kind != TSymbolKind::Data || Import.Size == 0 || Import.Size == Definition->Size;
        if (SameKind && SameSize) continue;
        const std::string Module = *Definition->Module ? Definition->Module : ExecutablePath();
        return "it imports " + DemangledName(Import.Name) + " as " + Described(Import.Kind, Import.Size) + ", but " +
               BaseName(Module.c_str()) + " defines it as " + Described(Definition->Kind, Definition->Size);
    }
    return TProblem();
}

}  // namespace Vcl::Platform
