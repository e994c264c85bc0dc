#include "ElfFile.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vcl::Platform {

namespace {

constexpr const char* ResourceSection = "vcl_resources";

// Closes what it opened on every way out.
struct TElfHandle {
    int Fd = -1;
    Elf* File = nullptr;
    ~TElfHandle() {
        if (File) elf_end(File);
        if (Fd >= 0) close(Fd);
    }
};

bool Within(std::uint64_t Offset, std::uint64_t Size, std::uint64_t FileSize) {
    return Offset <= FileSize && Size <= FileSize - Offset;
}

TModuleFile Refuse(TModuleFile::TKind Kind, std::string Problem) {
    TModuleFile Result;
    Result.Kind = Kind;
    Result.Problem = std::move(Problem);
    return Result;
}

std::string LibelfReason() {
    const char* Message = elf_errmsg(-1);
    return Message ? Message : "unknown failure";
}

}  // namespace

TModuleFile InspectModuleFile(const std::string& Path) {
    TElfHandle H;
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    H.Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (H.Fd < 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    struct stat Status {};
    if (fstat(H.Fd, &Status) != 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    if (S_ISDIR(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "a directory, not a file");
    if (!S_ISREG(Status.st_mode)) return Refuse(TModuleFile::Unreadable, "not a regular file");
    const auto FileSize = static_cast<std::uint64_t>(Status.st_size);

    unsigned char Ident[EI_NIDENT] = {};
    const ssize_t Got = pread(H.Fd, Ident, sizeof Ident, 0);
    if (Got < 0) return Refuse(TModuleFile::Unreadable, std::strerror(errno));
    if (Got < static_cast<ssize_t>(SELFMAG) || std::memcmp(Ident, ELFMAG, SELFMAG) != 0)
        return Refuse(TModuleFile::NotElf, "not an ELF file");
    if (Got < EI_NIDENT) return Refuse(TModuleFile::Damaged, "the file ends inside its ELF header");
    if (Ident[EI_CLASS] == ELFCLASS32) return Refuse(TModuleFile::WrongClass, "a 32-bit ELF file");
    if (Ident[EI_CLASS] != ELFCLASS64) return Refuse(TModuleFile::WrongClass, "an ELF file of an unknown class");
    if (Ident[EI_DATA] != ELFDATA2LSB) return Refuse(TModuleFile::WrongByteOrder, "an ELF file in big-endian byte order");
    if (FileSize < sizeof(Elf64_Ehdr)) return Refuse(TModuleFile::Damaged, "the file ends inside its ELF header");

    elf_version(EV_CURRENT);
    H.File = elf_begin(H.Fd, ELF_C_READ, nullptr);
    if (!H.File) return Refuse(TModuleFile::Damaged, "its ELF headers cannot be read: " + LibelfReason());
    GElf_Ehdr Header;
    if (!gelf_getehdr(H.File, &Header))
        return Refuse(TModuleFile::Damaged, "its ELF header cannot be read: " + LibelfReason());
    if (Header.e_machine != EM_X86_64) return Refuse(TModuleFile::WrongMachine, "built for another machine than x86-64");
    switch (Header.e_type) {
    case ET_DYN:
        break;
    case ET_REL:
        return Refuse(TModuleFile::ObjectFile, "an object file, not a shared library");
    case ET_EXEC:
        return Refuse(TModuleFile::Program, "a program, not a shared library");
    default:
        return Refuse(TModuleFile::OtherType, "an ELF file of type " + std::to_string(Header.e_type) + ", not a shared library");
    }

    // The loader maps every segment; one that lies past the end of the file
    // would fault when touched, so such a file is refused before it is opened.
    if (Header.e_phnum == 0) return Refuse(TModuleFile::Damaged, "it has no program headers");
    if (Header.e_phentsize != sizeof(Elf64_Phdr) ||
        !Within(Header.e_phoff, std::uint64_t{Header.e_phnum} * Header.e_phentsize, FileSize))
        return Refuse(TModuleFile::Damaged, "its program headers lie outside the file");
    bool HasDynamic = false;
    for (int I = 0; I < Header.e_phnum; ++I) {
        GElf_Phdr Segment;
        if (!gelf_getphdr(H.File, I, &Segment))
            return Refuse(TModuleFile::Damaged, "a program header cannot be read: " + LibelfReason());
        if (Segment.p_type == PT_LOAD && !Within(Segment.p_offset, Segment.p_filesz, FileSize))
            return Refuse(TModuleFile::Damaged, "a segment lies outside the file (truncated?)");
        if (Segment.p_type == PT_DYNAMIC) HasDynamic = true;
    }
    if (!HasDynamic) return Refuse(TModuleFile::Damaged, "it has no dynamic section");

    TModuleFile Result;
    Result.Kind = TModuleFile::SharedLibrary;
    // A stripped library may have no section headers at all; then it has no
    // resources either.
    if (Header.e_shoff == 0) return Result;
    // libelf takes section headers that lie past the end of the file for no
    // sections at all, so their place is checked here.
    if (Header.e_shentsize != sizeof(Elf64_Shdr) || !Within(Header.e_shoff, sizeof(Elf64_Shdr), FileSize))
        return Refuse(TModuleFile::Damaged, "its section headers lie outside the file (truncated?)");
    std::uint64_t SectionCount = Header.e_shnum;
    if (SectionCount == 0) {
        // So many sections that their number is kept in the first section header.
        Elf64_Shdr First;
        if (pread(H.Fd, &First, sizeof First, static_cast<off_t>(Header.e_shoff)) != static_cast<ssize_t>(sizeof First))
            return Refuse(TModuleFile::Damaged, "its section headers cannot be read");
        SectionCount = First.sh_size;
    }
    if (SectionCount > FileSize / sizeof(Elf64_Shdr) ||
        !Within(Header.e_shoff, SectionCount * sizeof(Elf64_Shdr), FileSize))
        return Refuse(TModuleFile::Damaged, "its section headers lie outside the file (truncated?)");
    std::size_t NamesIndex = 0;
    if (elf_getshdrstrndx(H.File, &NamesIndex) != 0)
        return Refuse(TModuleFile::Damaged, "its section headers cannot be read: " + LibelfReason());
    // Without the names of the sections the resources could not be told apart
    // from the rest.
    GElf_Shdr Names;
    if (NamesIndex == 0 || NamesIndex >= SectionCount || !gelf_getshdr(elf_getscn(H.File, NamesIndex), &Names) ||
        Names.sh_type != SHT_STRTAB)
        return Refuse(TModuleFile::Damaged, "the names of its sections cannot be read");
    for (Elf_Scn* Section = elf_nextscn(H.File, nullptr); Section; Section = elf_nextscn(H.File, Section)) {
        GElf_Shdr S;
        if (!gelf_getshdr(Section, &S))
            return Refuse(TModuleFile::Damaged, "a section header cannot be read: " + LibelfReason());
        if (S.sh_type != SHT_NOBITS && !Within(S.sh_offset, S.sh_size, FileSize))
            return Refuse(TModuleFile::Damaged, "a section lies outside the file (truncated?)");
        const char* Name = elf_strptr(H.File, NamesIndex, S.sh_name);
        if (!Name) return Refuse(TModuleFile::Damaged, "the name of a section cannot be read");
        if (std::strcmp(Name, ResourceSection) == 0 && S.sh_type == SHT_PROGBITS) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its resources cannot be read: " + LibelfReason());
            const auto* Bytes = static_cast<const unsigned char*>(Data->d_buf);
            Result.HasResources = true;
            if (Bytes) Result.Resources.assign(Bytes, Bytes + Data->d_size);
        }
        if (S.sh_type == SHT_DYNAMIC) {
            Elf_Data* Data = elf_getdata(Section, nullptr);
            if (!Data) return Refuse(TModuleFile::Damaged, "its dynamic section cannot be read: " + LibelfReason());
            const std::size_t Count = S.sh_entsize ? S.sh_size / S.sh_entsize : 0;
            for (std::size_t I = 0; I < Count; ++I) {
                GElf_Dyn Entry;
                if (!gelf_getdyn(Data, static_cast<int>(I), &Entry)) break;
                if (Entry.d_tag == DT_NULL) break;
                if (Entry.d_tag == DT_FLAGS_1 && (Entry.d_un.d_val & DF_1_PIE))
                    return Refuse(TModuleFile::Program, "a program, not a shared library");
                if (Entry.d_tag == DT_NEEDED) {
                    const char* Needed = elf_strptr(H.File, S.sh_link, Entry.d_un.d_val);
                    if (!Needed) return Refuse(TModuleFile::Damaged, "the name of a required module cannot be read");
                    Result.Needed.emplace_back(Needed);
                }
            }
        }
    }
    return Result;
}

}  // namespace Vcl::Platform
