// The shipped modules as the dynamic loader sees them. glibc never unmaps a
// library that has an STB_GNU_UNIQUE symbol or is marked NODELETE; thread
// storage with destructors pins it too. And what a module exports to the
// loader is what other modules may bind to: exactly the intended names.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct TDynamicSymbols {
    std::set<std::string> Defined;  // global or weak, defined in the module
    std::vector<std::string> Unique;
    bool HasTls = false;
    bool NoDelete = false;
};

TDynamicSymbols Read(const std::string& Path) {
    TDynamicSymbols Result;
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        ADD_FAILURE() << "cannot open " << Path;
        return Result;
    }
    elf_version(EV_CURRENT);
    Elf* File = elf_begin(Fd, ELF_C_READ, nullptr);
    size_t Segments = 0;
    elf_getphdrnum(File, &Segments);
    for (size_t I = 0; I < Segments; ++I) {
        GElf_Phdr Segment;
        if (gelf_getphdr(File, static_cast<int>(I), &Segment) && Segment.p_type == PT_TLS) Result.HasTls = true;
    }
    for (Elf_Scn* Section = elf_nextscn(File, nullptr); Section; Section = elf_nextscn(File, Section)) {
        GElf_Shdr Header;
        gelf_getshdr(Section, &Header);
        Elf_Data* Data = elf_getdata(Section, nullptr);
        if (Header.sh_type == SHT_DYNAMIC) {
            for (size_t I = 0; Header.sh_entsize && I < Header.sh_size / Header.sh_entsize; ++I) {
                GElf_Dyn Entry;
                gelf_getdyn(Data, static_cast<int>(I), &Entry);
                if ((Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_NODELETE))) Result.NoDelete = true;
            }
        }
        if (Header.sh_type != SHT_DYNSYM) continue;
        for (size_t I = 0; I < Header.sh_size / Header.sh_entsize; ++I) {
            GElf_Sym Symbol;
            gelf_getsym(Data, static_cast<int>(I), &Symbol);
            const std::string Name = elf_strptr(File, Header.sh_link, Symbol.st_name);
            if (GELF_ST_BIND(Symbol.st_info) == STB_GNU_UNIQUE) Result.Unique.push_back(Name);
            if (Symbol.st_shndx != SHN_UNDEF && !Name.empty() && GELF_ST_TYPE(Symbol.st_info) != STT_SECTION)
                Result.Defined.insert(Name);
        }
    }
    elf_end(File);
    close(Fd);
    return Result;
}

// What every module defines for the loader's own use, or what the linker (or,
// in the sanitizer build, AddressSanitizer's one-definition check) adds.
bool IsLinkerSymbol(const std::string& Name) {
    return Name == "_init" || Name.rfind("__odr_asan", 0) == 0 || Name == "_fini" || Name.rfind("__start_", 0) == 0 || Name.rfind("__stop_", 0) == 0 ||
           Name == "_edata" || Name == "_end" || Name == "__bss_start" || Name == "_IO_stdin_used";
}

std::set<std::string> Exported(const TDynamicSymbols& Symbols) {
    std::set<std::string> Names;
    for (const auto& Name : Symbols.Defined)
        if (!IsLinkerSymbol(Name)) Names.insert(Name);
    return Names;
}

TEST(ShippedModules, NothingKeepsThemMappedAfterAnUnload) {
    for (const char* Module : {"Vcl50.bpl", "Dorvbpl1.bpl", "Dorvbpl2.bpl", "Dorvexe"}) {
        const TDynamicSymbols Symbols = Read(std::string(MODULE_DIRECTORY) + Module);
        EXPECT_TRUE(Symbols.Unique.empty()) << Module << " has STB_GNU_UNIQUE symbols, the first: " << Symbols.Unique.front();
        EXPECT_FALSE(Symbols.NoDelete) << Module << " is marked NODELETE";
        EXPECT_FALSE(Symbols.HasTls) << Module << " has thread-local storage";
    }
}

TEST(ShippedModules, ExportToTheLoaderExactlyWhatOthersImport) {
    // The first package: what the host and the second package bind at load time.
    EXPECT_EQ(Exported(Read(std::string(MODULE_DIRECTORY) + "Dorvbpl1.bpl")),
              (std::set<std::string>{"PublicString_Dorv", "_Z9FBpl1Showv", "_ZN5Fbpl110InitializeEv", "_ZN5Fbpl18FinalizeEv"}));
    // The second package and the host are found by their names in the module
    // list only: their counter-only units (Sysinit, Windows...) stay their own.
    EXPECT_EQ(Exported(Read(std::string(MODULE_DIRECTORY) + "Dorvbpl2.bpl")), std::set<std::string>{});
    EXPECT_EQ(Exported(Read(std::string(MODULE_DIRECTORY) + "Dorvexe")), std::set<std::string>{});
}

}  // namespace
