#include "platform/elf/ModuleFileReader.hpp"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/elf/ModuleFileReading.hpp"

namespace Vcl::Platform {

namespace {

using ModuleFile::TLoadImage;
using ModuleFile::TLoadSegment;
using ModuleFile::TSegments;

constexpr const char* ExportSection = "vcl_exports";
// Where PACKAGE_UNIT_TABLE and PROGRAM_UNIT_TABLE place a module's unit table.
constexpr const char* UnitTableSection = "vcl_units";
// A program whose table lies elsewhere defines it under this name.
constexpr const char* ProgramUnitsSymbol = "_ZN7Sysinit12ProgramUnitsE";
// More rows than any module has: a count beyond it is damage.
constexpr std::uint64_t MaximumUnitRows = 65536;

std::string LibelfReason() {
    const char* Message = elf_errmsg(-1);
    return Message ? Message : "unknown failure";
}

// What a whole reading needs of the image: its bytes as the loader would see
// them at an address, the relocations that the loader applies there, and the
// symbols that name what lies there.
class TImageReader {
public:
    explicit TImageReader(const TLoadImage& Image) : Image(Image) {}

    struct TDynamicSymbol {
        std::uint64_t Value;
        bool Defined;
        std::string Name;
    };
    struct TRelocation {
        std::uint32_t Type, Symbol;
        std::int64_t Addend;
    };
    std::vector<TDynamicSymbol> DynamicSymbols;
    std::unordered_map<std::uint64_t, TRelocation> Relocations;  // by the address they patch
    std::map<std::uint64_t, std::string> Names;                  // defined functions and variables

    struct TPointer {
        std::uint64_t Address = 0;
        std::string ImportedSymbol;  // the pointer is to a symbol of another module
    };

    // The pointer stored at Address once the loader has relocated the image.
    std::optional<TPointer> PointerAt(std::uint64_t Address) const {
        TPointer Result;
        const auto Relocation = Relocations.find(Address);
        if (Relocation == Relocations.end()) {
            // Not relocated at run time (a fixed program, or relative
            // relocations packed as RELR, which keep the address in place).
            const unsigned char* Bytes = BytesAt(Address, 8);
            if (!Bytes) return std::nullopt;
            std::memcpy(&Result.Address, Bytes, 8);
            return Result;
        }
        const TRelocation& R = Relocation->second;
        if (R.Type == R_X86_64_RELATIVE) {
            Result.Address = static_cast<std::uint64_t>(R.Addend);
            return Result;
        }
        if ((R.Type == R_X86_64_64 || R.Type == R_X86_64_GLOB_DAT) && R.Symbol < DynamicSymbols.size()) {
            const TDynamicSymbol& Symbol = DynamicSymbols[R.Symbol];
            if (!Symbol.Defined) {
                Result.ImportedSymbol = Symbol.Name;
                return Result;
            }
            Result.Address = Symbol.Value + static_cast<std::uint64_t>(R.Addend);
            return Result;
        }
        return std::nullopt;
    }

    // The zero-terminated text at Address, when it lies in the file.
    std::optional<std::string> TextAt(std::uint64_t Address) const {
        for (const TLoadSegment& S : Image.Loads) {
            if (Address < S.Address || Address - S.Address >= S.FileSize) continue;
            const unsigned char* Begin = Image.File + S.Offset + (Address - S.Address);
            const auto Left = static_cast<std::size_t>(S.FileSize - (Address - S.Address));
            const void* End = std::memchr(Begin, 0, std::min<std::size_t>(Left, MaximumNameLength + 1));
            if (!End) return std::nullopt;
            return std::string(reinterpret_cast<const char*>(Begin), static_cast<const unsigned char*>(End) - Begin);
        }
        return std::nullopt;
    }

    bool IsCode(std::uint64_t Address) const { return Image.IsCode(Address); }

    // The 32-bit number at Address, when it lies in the file.
    std::optional<std::uint32_t> NumberAt(std::uint64_t Address) const {
        const unsigned char* Bytes = BytesAt(Address, 4);
        if (!Bytes) return std::nullopt;
        std::uint32_t Number = 0;
        std::memcpy(&Number, Bytes, 4);
        return Number;
    }

    std::string NameAt(std::uint64_t Address) const {
        const auto Found = Names.find(Address);
        return Found == Names.end() ? std::string() : Found->second;
    }

    static constexpr std::size_t MaximumNameLength = 4096;

private:
    const unsigned char* BytesAt(std::uint64_t Address, std::uint64_t Size) const {
        return Image.BytesAt(Address, Size);
    }

    const TLoadImage& Image;
};

// Reads the symbols of a symbol table section and the imports of the dynamic one.
TProblem ReadSymbolTable(Elf* File, Elf_Scn* Section, const GElf_Shdr& Header, TImageReader& Image, TModuleFile& Result,
                         std::vector<std::string>& ThreadLocals) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return "its symbols cannot be read: " + LibelfReason();
    const bool Dynamic = Header.sh_type == SHT_DYNSYM;
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Sym Symbol;
        if (!gelf_getsym(Data, static_cast<int>(I), &Symbol)) break;
        const bool Defined = Symbol.st_shndx != SHN_UNDEF;
        const char* Name = elf_strptr(File, Header.sh_link, Symbol.st_name);
        const std::string Text = Name ? Name : "";
        if (Dynamic) Image.DynamicSymbols.push_back({Symbol.st_value, Defined, Text});
        if (Text.empty()) continue;
        if (Dynamic && !Defined && GELF_ST_BIND(Symbol.st_info) != STB_WEAK) Result.Imports.push_back(Text);
        if (Dynamic && Defined && GELF_ST_TYPE(Symbol.st_info) != STT_SECTION) Result.DynamicExports.push_back(Text);
        if (!Defined || Symbol.st_shndx == SHN_ABS) continue;
        const int Type = GELF_ST_TYPE(Symbol.st_info);
        if (Type == STT_TLS) {
            ThreadLocals.push_back(Text);
        } else if (Type == STT_FUNC || Type == STT_OBJECT || Type == STT_GNU_IFUNC) {
            Image.Names.emplace(Symbol.st_value, Text);
            Result.Symbols.push_back({Symbol.st_value, Symbol.st_size, Text});
        }
    }
    return TProblem();
}

TProblem ReadRelocations(Elf_Scn* Section, const GElf_Shdr& Header, TImageReader& Image) {
    Elf_Data* Data = elf_getdata(Section, nullptr);
    if (!Data) return "its relocations cannot be read: " + LibelfReason();
    const std::size_t Count = Header.sh_entsize ? Header.sh_size / Header.sh_entsize : 0;
    for (std::size_t I = 0; I < Count; ++I) {
        GElf_Rela Relocation;
        if (!gelf_getrela(Data, static_cast<int>(I), &Relocation)) break;
        Image.Relocations[Relocation.r_offset] = {static_cast<std::uint32_t>(GELF_R_TYPE(Relocation.r_info)),
                                                  static_cast<std::uint32_t>(GELF_R_SYM(Relocation.r_info)),
                                                  Relocation.r_addend};
    }
    return TProblem();
}

// The module's table of exported names: rows of a name pointer and an address.
TProblem ReadExportTable(const GElf_Shdr& Section, const TImageReader& Image, TModuleFile& Result) {
    constexpr std::uint64_t RowSize = 16;
    if (Section.sh_size % RowSize != 0) return "its export table is not a whole number of rows";
    for (std::uint64_t Row = 0; Row < Section.sh_size / RowSize; ++Row) {
        const std::uint64_t At = Section.sh_addr + Row * RowSize;
        const auto NamePointer = Image.PointerAt(At);
        const auto Target = Image.PointerAt(At + 8);
        const std::string Which = "row " + std::to_string(Row + 1) + " of its export table";
        if (!NamePointer || !NamePointer->ImportedSymbol.empty() || !Target) return Which + " cannot be read";
        // The module list skips a row without a name, and so does this.
        if (NamePointer->Address == 0) continue;
        const auto Name = Image.TextAt(NamePointer->Address);
        if (!Name) return "the name of " + Which + " lies outside the file";
        TFileExport Export;
        Export.Name = *Name;
        if (!Target->ImportedSymbol.empty()) {
            Export.Imported = true;
            Export.Symbol = Target->ImportedSymbol;
        } else {
            Export.Address = Target->Address;
            Export.Symbol = Image.NameAt(Target->Address);
            Export.Code = Image.IsCode(Target->Address);
        }
        Result.Exports.push_back(std::move(Export));
    }
    return TProblem();
}

// A unit table (System::PackageInfoTable) at Address: its count, then a
// pointer to its rows of two function pointers each.
std::string ReadUnitTable(std::uint64_t Address, const TImageReader& Image, TModuleFile& Result) {
    const auto Count = Image.NumberAt(Address);
    const auto Rows = Image.PointerAt(Address + 8);
    if (!Count || !Rows || !Rows->ImportedSymbol.empty()) return "its unit table cannot be read";
    if (*Count > MaximumUnitRows) return "its unit table has " + std::to_string(*Count) + " rows";
    const auto Entry = [&](std::uint64_t At, TFileUnitEntry& Out) {
        const auto Pointer = Image.PointerAt(At);
        if (!Pointer) return false;
        Out.Imported = !Pointer->ImportedSymbol.empty();
        Out.Address = Pointer->Address;
        Out.Symbol = Out.Imported ? Pointer->ImportedSymbol : Image.NameAt(Pointer->Address);
        return true;
    };
    for (std::uint64_t Row = 0; Row < *Count; ++Row) {
        TFileUnitRow Read;
        const std::uint64_t At = Rows->Address + Row * 16;
        if (!Entry(At, Read.Initialization) || !Entry(At + 8, Read.Finalization))
            return "row " + std::to_string(Row + 1) + " of its unit table cannot be read";
        Result.UnitTable.push_back(std::move(Read));
    }
    Result.HasUnitTable = true;
    return std::string();
}

// The functions that the loader calls when it maps the module, by name.
std::vector<std::string> ReadInitializers(const GElf_Shdr& Section, const TImageReader& Image) {
    std::vector<std::string> Names;
    for (std::uint64_t At = Section.sh_addr; At + 8 <= Section.sh_addr + Section.sh_size; At += 8) {
        const auto Entry = Image.PointerAt(At);
        if (!Entry) continue;
        std::string Name = Entry->ImportedSymbol.empty() ? Image.NameAt(Entry->Address) : Entry->ImportedSymbol;
        // The C runtime's own entry registers nothing.
        if (Name == "frame_dummy") continue;
        if (Name.empty()) {
            char Hex[32];
            std::snprintf(Hex, sizeof Hex, "0x%llx", static_cast<unsigned long long>(Entry->Address));
            Name = Hex;
        }
        Names.push_back(std::move(Name));
    }
    return Names;
}

const char* FirstImportOf(const std::vector<std::string>& Imports, std::initializer_list<const char*> Names) {
    for (const char* Name : Names)
        if (std::find(Imports.begin(), Imports.end(), Name) != Imports.end()) return Name;
    return nullptr;
}

// The directories of a DT_RUNPATH or DT_RPATH, with $ORIGIN and ${ORIGIN}
// made the directory of the file.
std::vector<std::string> SearchDirectories(const std::string& Path, const std::string& File) {
    const std::size_t Slash = File.rfind('/');
    const std::string Origin = Slash == std::string::npos ? "." : Slash == 0 ? "/" : File.substr(0, Slash);
    std::vector<std::string> Directories;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Colon = Path.find(':', Start);
        std::string Directory = Path.substr(Start, Colon == std::string::npos ? std::string::npos : Colon - Start);
        for (const char* Name : {"${ORIGIN}", "$ORIGIN"})
            for (std::size_t At; (At = Directory.find(Name)) != std::string::npos;)
                Directory.replace(At, std::strlen(Name), Origin);
        if (!Directory.empty()) Directories.push_back(Directory);
        if (Colon == std::string::npos) return Directories;
        Start = Colon + 1;
    }
}

// Everything a whole reading adds, section by section.
class TWholeReader final : public ModuleFile::TWholeReading {
public:
    explicit TWholeReader(const std::string& Path) : Path(Path) {}

    void Begin(const TLoadImage& Loaded, const TSegments& Segments) override {
        Image.emplace(Loaded);
        if (Segments.ThreadLocal >= 0) ThreadLocalSize = Segments.Headers[Segments.ThreadLocal].p_memsz;
    }

    TProblem Section(Elf* File, Elf_Scn* Section, const GElf_Shdr& S, const char* Name, TModuleFile& Result) override {
        if (S.sh_type == SHT_DYNSYM || S.sh_type == SHT_SYMTAB)
            return ReadSymbolTable(File, Section, S, *Image, Result, ThreadLocals);
        if (S.sh_type == SHT_RELA) return ReadRelocations(Section, S, *Image);
        if (S.sh_type == SHT_DYNAMIC) return ReadSearchPath(File, Section, S, Result);
        if (std::strcmp(Name, ExportSection) == 0 && S.sh_type == SHT_PROGBITS) ExportTable = S;
        if (std::strcmp(Name, UnitTableSection) == 0 && S.sh_type == SHT_PROGBITS) UnitTable = S;
        if (S.sh_type == SHT_INIT_ARRAY) Initializers = S;
        return TProblem();
    }

    TProblem Finish(TModuleFile& Result) override {
        // The dynamic symbol table and the full one both name what is exported.
        const auto Key = [](const TFileSymbol& S) { return std::tie(S.Address, S.Name); };
        std::sort(Result.Symbols.begin(), Result.Symbols.end(),
                  [&](const TFileSymbol& A, const TFileSymbol& B) { return Key(A) < Key(B); });
        Result.Symbols.erase(std::unique(Result.Symbols.begin(), Result.Symbols.end(),
                                         [&](const TFileSymbol& A, const TFileSymbol& B) { return Key(A) == Key(B); }),
                             Result.Symbols.end());
        std::sort(ThreadLocals.begin(), ThreadLocals.end());
        ThreadLocals.erase(std::unique(ThreadLocals.begin(), ThreadLocals.end()), ThreadLocals.end());
        if (ExportTable) {
            Result.HasExportTable = true;
            if (TProblem Problem = ReadExportTable(*ExportTable, *Image, Result)) return Problem;
        }
        if (UnitTable && UnitTable->sh_size != 16) return "its unit table section is not one table";
        std::optional<std::uint64_t> UnitTableAddress;
        if (UnitTable) UnitTableAddress = UnitTable->sh_addr;
        for (const TFileSymbol& Symbol : Result.Symbols)
            if (!UnitTableAddress && Symbol.Name == ProgramUnitsSymbol) UnitTableAddress = Symbol.Address;
        if (UnitTableAddress)
            if (const std::string Problem = ReadUnitTable(*UnitTableAddress, *Image, Result); !Problem.empty())
                return Problem;
        // Exit handlers that a module registers run when it is unloaded;
        // they are named for the module's author, not as a cause to stay.
        if (const char* Through = FirstImportOf(Result.Imports, {"__cxa_atexit", "atexit", "on_exit"});
            Through && Initializers)
            if (std::vector<std::string> Names = ReadInitializers(*Initializers, *Image); !Names.empty())
                Result.UnloadFindings.push_back({TUnloadFinding::ExitHandlers, false, std::move(Names), Through});
        // The storage is named before what registers destructors in it, which
        // the reading for loading found already.
        if (ThreadLocalSize) {
            const auto Before =
                std::find_if(Result.UnloadFindings.begin(), Result.UnloadFindings.end(),
                             [](const TUnloadFinding& F) { return F.What == TUnloadFinding::ThreadExitDestructors; });
            Result.UnloadFindings.insert(
                Before, {TUnloadFinding::ThreadLocalStorage, false, ThreadLocals, std::string(), *ThreadLocalSize});
        }
        return TProblem();
    }

private:
    // DT_RUNPATH wins over DT_RPATH, as for the dynamic loader.
    std::string ReadSearchPath(Elf* File, Elf_Scn* Section, const GElf_Shdr& S, TModuleFile& Result) {
        Elf_Data* Data = elf_getdata(Section, nullptr);
        if (!Data) return "its dynamic section cannot be read: " + LibelfReason();
        const std::size_t Count = S.sh_entsize ? S.sh_size / S.sh_entsize : 0;
        const char* RunPath = nullptr;
        const char* RPath = nullptr;
        for (std::size_t I = 0; I < Count; ++I) {
            GElf_Dyn Entry;
            if (!gelf_getdyn(Data, static_cast<int>(I), &Entry) || Entry.d_tag == DT_NULL) break;
            if (Entry.d_tag != DT_RUNPATH && Entry.d_tag != DT_RPATH) continue;
            const char* Text = elf_strptr(File, S.sh_link, Entry.d_un.d_val);
            if (!Text) return "its search path cannot be read";
            (Entry.d_tag == DT_RUNPATH ? RunPath : RPath) = Text;
        }
        if (const char* Chosen = RunPath ? RunPath : RPath) Result.SearchPath = SearchDirectories(Chosen, Path);
        return std::string();
    }

    std::string Path;
    std::optional<TImageReader> Image;
    std::optional<std::uint64_t> ThreadLocalSize;
    std::vector<std::string> ThreadLocals;
    std::optional<GElf_Shdr> ExportTable, UnitTable, Initializers;
};

}  // namespace

TModuleFile ReadModuleFile(const std::string& Path) {
    TWholeReader Reader(Path);
    return ModuleFile::InspectFile(Path, &Reader);
}

}  // namespace Vcl::Platform
