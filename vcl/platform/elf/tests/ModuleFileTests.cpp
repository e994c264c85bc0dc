// The static inspection of module files: a good shared library and files made
// from it that the loader must never be handed.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "TestFiles.hpp"
#include "platform/ElfFile.hpp"
#include "resources/ResourceDirectory.hpp"

namespace {

using Vcl::Platform::InspectModuleFile;
using Vcl::Platform::TModuleFile;
using Vcl::Testing::TBytes;
using Vcl::Testing::TScratchDirectory;

// When Path has no slash, rfind gives npos, and adding 1 wraps it to 0, so the whole string comes
// back; "lib/libdep.so" gives "libdep.so".
std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// Copies the bytes out instead of casting a pointer, since At need not be aligned for T. At +
// sizeof(T) must lie within the file.
template <typename T>
T Get(const TBytes& File, std::size_t At) {
    T Value;
    std::memcpy(&Value, File.data() + At, sizeof Value);
    return Value;
}

// As many bytes are written as T has, so callers name the field's type outright.
// Put<Elf64_Half>(F, At, 0) on e_phnum writes two bytes; a T deduced from the literal 0 would be
// int, and its four bytes would also clear e_shentsize behind it.
template <typename T>
void Put(TBytes& File, std::size_t At, T Value) {
    std::memcpy(File.data() + At, &Value, sizeof Value);
}

Elf64_Ehdr HeaderOf(const TBytes& File) { return Get<Elf64_Ehdr>(File, 0); }

// The step is the entry size that the file states, not sizeof(Elf64_Phdr): with e_phoff 64 and
// e_phentsize 56, header 2 lies at 176. So it has to be given a file whose ELF header is still
// intact.
Elf64_Phdr SegmentOf(const TBytes& File, std::size_t I) {
    const Elf64_Ehdr H = HeaderOf(File);
    return Get<Elf64_Phdr>(File, H.e_phoff + I * H.e_phentsize);
}

// The file offset of the program header of the first segment of this type.
std::size_t SegmentHeaderAt(const TBytes& File, std::uint32_t Type) {
    const Elf64_Ehdr H = HeaderOf(File);
    // What is returned is the place of the header, not of the segment's contents, so a caller can
    // add offsetof(Elf64_Phdr, ...) to it and patch one field.
    for (std::size_t I = 0; I < H.e_phnum; ++I)
        if (SegmentOf(File, I).p_type == Type) return H.e_phoff + I * H.e_phentsize;
    // Throwing fails the test that asked, instead of letting it patch some unrelated place in the
    // file.
    throw std::runtime_error("no such segment");
}

// The file offset of the section header of the section with this name.
std::size_t SectionHeaderAt(const TBytes& File, const char* Name) {
    const Elf64_Ehdr H = HeaderOf(File);
    // Section names are not in the headers: e_shstrndx is the index of the section that holds them
    // all, and each header's sh_name is an offset into that section.
    const Elf64_Shdr Names = Get<Elf64_Shdr>(File, H.e_shoff + H.e_shstrndx * sizeof(Elf64_Shdr));
    for (std::size_t I = 0; I < H.e_shnum; ++I) {
        const std::size_t At = H.e_shoff + I * sizeof(Elf64_Shdr);
        const char* Candidate =
            reinterpret_cast<const char*>(File.data() + Names.sh_offset + Get<Elf64_Shdr>(File, At).sh_name);
        // The whole name has to match, so ".rela" does not find ".rela.dyn". The offset returned
        // is that of the header, ready for adding offsetof(Elf64_Shdr, ...).
        if (std::strcmp(Candidate, Name) == 0) return At;
    }
    throw std::runtime_error(std::string("no section ") + Name);
}

// File is taken by value, so cutting it leaves the caller's bytes, shared by many cases, as they
// were.
TBytes Truncated(TBytes File, std::size_t Size) {
    File.resize(Size);
    return File;
}

// The file offset of the dynamic entry with this tag.
std::size_t DynamicEntryAt(const TBytes& File, std::int64_t Tag) {
    const Elf64_Shdr Dynamic = Get<Elf64_Shdr>(File, SectionHeaderAt(File, ".dynamic"));
    // Walks the section in steps of one Elf64_Dyn, 16 bytes, and returns the first entry with the
    // tag. The entry's value lies 8 bytes further on, behind the tag.
    for (std::size_t At = Dynamic.sh_offset; At < Dynamic.sh_offset + Dynamic.sh_size; At += sizeof(Elf64_Dyn))
        if (Get<Elf64_Dyn>(File, At).d_tag == Tag) return At;
    throw std::runtime_error("no such dynamic entry");
}

// A copy of the module at Path changed by Change.
std::function<TBytes(const TBytes&)> Changed(const char* Path, std::function<void(TBytes&)> Change) {
    // The bytes handed in are ignored, since this case starts from another module. Path and Change
    // are captured by copy because the function outlives this call: the file is read when the test
    // runs, not when the list of cases is built.
    return [=](const TBytes&) {
        TBytes File = Vcl::Testing::ReadBytes(Path);
        Change(File);
        return File;
    };
}

TEST(InspectModuleFile, GoodSharedLibrary) {
    const TModuleFile File = InspectModuleFile(SAMPLE_LIBRARY);
    // The reason is printed when the kind is wrong, and the test stops here, as the rest has
    // meaning for an accepted library only.
    ASSERT_EQ(File.Kind, TModuleFile::SharedLibrary) << File.Problem;
    EXPECT_EQ(File.Problem, "");
    // The library names what it needs by bare file name, while SAMPLE_DEPENDENCY is a path, hence
    // BaseName.
    EXPECT_NE(std::find(File.Needed.begin(), File.Needed.end(), BaseName(SAMPLE_DEPENDENCY)), File.Needed.end());
    ASSERT_TRUE(File.HasResources);
    // Exactly the section, as the linker placed it.
    const TBytes Bytes = Vcl::Testing::ReadBytes(SAMPLE_LIBRARY);
    // The expected bytes are found through the section headers by this file's own helpers, so the
    // result is checked against something other than the inspection itself.
    const Elf64_Shdr Section = Get<Elf64_Shdr>(Bytes, SectionHeaderAt(Bytes, "vcl_resources"));
    EXPECT_EQ(File.Resources,
              TBytes(Bytes.begin() + Section.sh_offset, Bytes.begin() + Section.sh_offset + Section.sh_size));
    std::vector<Vcl::TResourceEntry> Entries;
    // The bytes must also be usable as they stand: the directory reader has to take them without a
    // message and list the package's entry.
    EXPECT_EQ(Vcl::ReadResourceDirectory(File.Resources.data(), File.Resources.size(), Entries).Text(), "");
    EXPECT_NE(Vcl::FindResourceEntry(Entries, 10, "PACKAGEINFO"), nullptr);
}

// Having no resources is no damage: the kind stays SharedLibrary, and only HasResources and the
// empty Resources tell of it.
TEST(InspectModuleFile, LibraryWithoutResources) {
    const TModuleFile File = InspectModuleFile(SAMPLE_DEPENDENCY);
    ASSERT_EQ(File.Kind, TModuleFile::SharedLibrary) << File.Problem;
    EXPECT_FALSE(File.HasResources);
    EXPECT_TRUE(File.Resources.empty());
}

// Libraries made as some of the system's are, which the loader takes.
TEST(InspectModuleFile, SoundLibrariesOfOtherMakes) {
    for (const char* Path : {
             NO_EXPORTS,     // exports nothing: its hash table has no chains
             NO_ENTRY_NAME,  // DT_INIT and DT_FINI that no dynamic symbol names
         }) {
        // EXPECT, not ASSERT, is used below, so a failure of the first library does not hide the
        // result of the second.
        const TModuleFile File = InspectModuleFile(Path);
        EXPECT_EQ(File.Kind, TModuleFile::SharedLibrary) << Path << ": " << File.Problem;
    }
}

// One file to be refused. Make receives the good library's bytes and returns those to write to
// disk; What becomes part of the test's name, so it must be unique and made of letters and digits.
struct TModuleCase {
    const char* What;
    TModuleFile::TKind Kind;
    std::function<TBytes(const TBytes& Good)> Make;
    // Left empty, it matches whatever reason is given, since find of an empty string succeeds at
    // 0. Many cases share the kind Damaged, and only this text shows that the intended check
    // refused the file.
    const char* Problem = "";  // a part of the expected reason, where it tells the checks apart
};

// The good library is read once for the whole suite and passed to the makers as const, so each of
// them works on a copy. Dir belongs to the fixture object, which googletest creates anew for each
// test.
class RefusedModuleFile : public testing::TestWithParam<TModuleCase> {
protected:
    static void SetUpTestSuite() { Good = new TBytes(Vcl::Testing::ReadBytes(SAMPLE_LIBRARY)); }
    static void TearDownTestSuite() { delete Good; }
    static TBytes* Good;
    TScratchDirectory Dir;
};

TBytes* RefusedModuleFile::Good = nullptr;

// Writes the bytes that the case makes to a real file, then checks the verdict, the reason and
// that nothing else was filled in.
TEST_P(RefusedModuleFile, HasItsKind) {
    const std::string Path = Dir / "Module.bpl";
    Vcl::Testing::WriteBytes(Path, GetParam().Make(*Good));
    const TModuleFile File = InspectModuleFile(Path);
    EXPECT_EQ(File.Kind, GetParam().Kind) << File.Problem;
    // Each refusal needs a reason in words, also where the file is sound but of another sort, such
    // as a program or an object file.
    EXPECT_FALSE(File.Problem.empty());
    EXPECT_NE(File.Problem.find(GetParam().Problem), std::string::npos) << File.Problem;
    // A refused file must not leave half a result behind, even when the fault is found late, after
    // other parts of the file have been read.
    EXPECT_FALSE(File.HasResources);
    EXPECT_TRUE(File.Needed.empty());
}

// The makers are only stored here; they run inside the tests, after SetUpTestSuite has filled
// Good. Most damaged cases change one field or cut the file at one place, so that the reason can
// be tied to one check. "MagicOnly" keeps the four bytes that mark an ELF file and so is Damaged,
// while "Text" lacks them and is NotElf.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedModuleFile,
    testing::Values(
        TModuleCase{"Empty", TModuleFile::NotElf, [](const TBytes&) { return TBytes{}; }},
        TModuleCase{"Text", TModuleFile::NotElf,
                    [](const TBytes&) { return TBytes{'p', 'a', 'c', 'k', 'a', 'g', 'e', '\n'}; }},
        TModuleCase{"MagicOnly", TModuleFile::Damaged, [](const TBytes& G) { return Truncated(G, 4); },
                    "inside its ELF header"},
        TModuleCase{"CutInIdent", TModuleFile::Damaged, [](const TBytes& G) { return Truncated(G, 10); },
                    "inside its ELF header"},
        TModuleCase{"CutInHeader", TModuleFile::Damaged, [](const TBytes& G) { return Truncated(G, 40); },
                    "inside its ELF header"},
        TModuleCase{"CutAtProgramHeaders", TModuleFile::Damaged,
                    [](const TBytes& G) { return Truncated(G, HeaderOf(G).e_phoff); }, "program headers"},
        TModuleCase{"CutInProgramHeaders", TModuleFile::Damaged,
                    [](const TBytes& G) { return Truncated(G, HeaderOf(G).e_phoff + HeaderOf(G).e_phentsize + 7); },
                    "program headers"},
        TModuleCase{"CutInSegment", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        // Cuts just past the middle of the first loadable segment: offset 0 and
                        // 4096 bytes in the file give a cut at 2049. The program headers have to
                        // survive the cut for the reason to name the segment.
                        const Elf64_Phdr Load = Get<Elf64_Phdr>(G, SegmentHeaderAt(G, PT_LOAD));
                        return Truncated(G, Load.p_offset + Load.p_filesz / 2 + 1);
                    },
                    "segment"},
        TModuleCase{"CutInSectionHeaders", TModuleFile::Damaged,
                    [](const TBytes& G) { return Truncated(G, HeaderOf(G).e_shoff + 3 * sizeof(Elf64_Shdr) + 5); },
                    "section headers"},
        TModuleCase{"CutInLastSectionHeader", TModuleFile::Damaged,
                    [](const TBytes& G) { return Truncated(G, G.size() - 1); }, "section headers"},
        TModuleCase{"ThirtyTwoBit", TModuleFile::WrongClass,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // Only the class byte changes and the rest keeps its 64-bit layout, so the
                        // verdict has to come from this byte.
                        F[EI_CLASS] = ELFCLASS32;
                        return F;
                    },
                    "32-bit"},
        TModuleCase{"UnknownClass", TModuleFile::WrongClass,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // Neither ELFCLASS32 nor ELFCLASS64. The case names no text, so any reason
                        // that is not empty will do.
                        F[EI_CLASS] = 7;
                        return F;
                    }},
        TModuleCase{"BigEndian", TModuleFile::WrongByteOrder,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // The fields themselves stay little-endian; the mark alone must be enough
                        // for a refusal.
                        F[EI_DATA] = ELFDATA2MSB;
                        return F;
                    }},
        TModuleCase{"OtherMachine", TModuleFile::WrongMachine,
                    [](const TBytes& G) {
                        TBytes F = G;
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64);
                        return F;
                    }},
        TModuleCase{"CoreDump", TModuleFile::OtherType,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // A core dump is well-formed ELF, but neither a library, a program nor an
                        // object file, hence a kind apart from Damaged.
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_type), ET_CORE);
                        return F;
                    }},
        TModuleCase{"ProgramHeadersPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // The table now starts one entry before the end: in a file of 10000 bytes
                        // with entries of 56 it starts at 9944, so the first header just fits and
                        // the second lies outside. A check of the table's start alone would miss
                        // this.
                        Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_phoff), G.size() - HeaderOf(G).e_phentsize);
                        return F;
                    },
                    "program headers"},
        TModuleCase{"ProgramHeadersFarPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // This offset is 2^64 - 9, so adding the table's size wraps round: 11
                        // headers of 56 bytes are 616, and the sum comes out as 607, which looks
                        // like a place inside the file. The check must not rely on such a sum.
                        Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_phoff), ~Elf64_Off{0} - 8);
                        return F;
                    },
                    "program headers"},
        TModuleCase{"ProgramHeaderSizeWrong", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // 64 instead of 56, which would make a reader step through the table out
                        // of line with its entries.
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf64_Phdr) + 8);
                        return F;
                    }},
        TModuleCase{"NoProgramHeaders", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_phnum), 0);
                        return F;
                    },
                    "no program headers"},
        TModuleCase{"SegmentPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        const std::size_t At = SegmentHeaderAt(G, PT_LOAD);
                        // One byte more than the whole file holds, so the segment runs past the
                        // end whatever its offset, even 0.
                        Put<Elf64_Xword>(F, At + offsetof(Elf64_Phdr, p_filesz), G.size() + 1);
                        return F;
                    },
                    "segment"},
        TModuleCase{"NoDynamicSegment", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // Retyping the header to PT_NULL hides the dynamic segment while the count
                        // and the size of the table stay valid, so no earlier check of the table
                        // is set off.
                        Put<Elf64_Word>(F, SegmentHeaderAt(G, PT_DYNAMIC) + offsetof(Elf64_Phdr, p_type), PT_NULL);
                        return F;
                    },
                    "dynamic"},
        TModuleCase{"SectionHeadersPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_shoff), G.size() + 64);
                        return F;
                    },
                    "section headers"},
        TModuleCase{"SectionHeadersFarPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // The same wrap as for the program headers: 2^64 - 17 plus 30 headers of
                        // 64 bytes gives 1903.
                        Put<Elf64_Off>(F, offsetof(Elf64_Ehdr, e_shoff), ~Elf64_Off{0} - 16);
                        return F;
                    },
                    "section headers"},
        TModuleCase{"SectionNamesOutOfRange", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // Indexes run from 0 to e_shnum - 1; with 30 sections this asks for number
                        // 35.
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_shstrndx), HeaderOf(G).e_shnum + 5);
                        return F;
                    },
                    "names of its sections"},
        TModuleCase{"SectionNameOutOfRange", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        Put<Elf64_Word>(F, SectionHeaderAt(G, "vcl_resources") + offsetof(Elf64_Shdr, sh_name),
                                        0x7FFFFFFF);
                        return F;
                    },
                    "name of a section"},
        TModuleCase{"SectionCountTooBig", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // 0xFF00 headers of 64 bytes take 4177920 bytes. The table is the last
                        // thing in the sample, as the case that cuts off one byte relies on, so a
                        // count above the true one runs past the end.
                        Put<Elf64_Half>(F, offsetof(Elf64_Ehdr, e_shnum), 0xFF00);
                        return F;
                    },
                    "section headers"},
        TModuleCase{"ResourceSectionPastEnd", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // The section still begins inside the file, but only its first 4 bytes do
                        // lie there, so its end has to be checked too.
                        Put<Elf64_Off>(F, SectionHeaderAt(G, "vcl_resources") + offsetof(Elf64_Shdr, sh_offset),
                                       G.size() - 4);
                        return F;
                    },
                    "section lies outside"},
        TModuleCase{"ResourceSizeWraps", TModuleFile::Damaged,
                    [](const TBytes& G) {
                        TBytes F = G;
                        // Adding the largest 64-bit size to an offset gives the offset less one:
                        // 0x3000 becomes 0x2FFF, an end that seems to lie inside the file.
                        Put<Elf64_Xword>(F, SectionHeaderAt(G, "vcl_resources") + offsetof(Elf64_Shdr, sh_size),
                                         ~Elf64_Xword{0});
                        return F;
                    },
                    "section lies outside"},
        // A library that exports nothing names no symbol past those its
        // relocations do.
        TModuleCase{"NoExportsRelocationSymbolOutside", TModuleFile::Damaged,
                    Changed(NO_EXPORTS,
                            [](TBytes& F) {
                                const Elf64_Shdr Rela = Get<Elf64_Shdr>(F, SectionHeaderAt(F, ".rela.dyn"));
                                for (std::size_t At = Rela.sh_offset; At < Rela.sh_offset + Rela.sh_size;
                                     At += sizeof(Elf64_Rela))
                                    if (ELF64_R_TYPE(Get<Elf64_Rela>(F, At).r_info) == R_X86_64_GLOB_DAT) {
                                        // r_info holds the symbol's index in its upper 32 bits and
                                        // the type in its lower 32. The type is written back
                                        // unchanged, so that only the index, 16777215, is wrong.
                                        Put<Elf64_Xword>(F, At + offsetof(Elf64_Rela, r_info),
                                                         ELF64_R_INFO(0xFFFFFF, R_X86_64_GLOB_DAT));
                                        // One bad relocation is enough. Were there none of this
                                        // type, the file would stay good and the test would fail
                                        // on its kind.
                                        return;
                                    }
                            }),
                    "a relocation names a symbol outside its symbol table"},
        // An entry of its own, moved into the middle of its function.
        TModuleCase{"OwnInitInsideFunction", TModuleFile::Damaged,
                    Changed(NO_ENTRY_NAME,
                            [](TBytes& F) {
                                const std::size_t At = DynamicEntryAt(F, DT_INIT) + 8;
                                // The new address, 0x1104 for 0x1100 say, is still in the
                                // library's code, so only knowledge of where functions begin can
                                // tell that it is wrong.
                                Put<Elf64_Addr>(F, At, Get<Elf64_Addr>(F, At) + 4);
                            }),
                    "its initializer lies in the middle of a function"},
        TModuleCase{"OwnFiniInsideFunction", TModuleFile::Damaged,
                    Changed(NO_ENTRY_NAME,
                            [](TBytes& F) {
                                const std::size_t At = DynamicEntryAt(F, DT_FINI) + 8;
                                // A single byte past the beginning must be noticed as well.
                                Put<Elf64_Addr>(F, At, Get<Elf64_Addr>(F, At) + 1);
                            }),
                    "its finalizer lies in the middle of a function"},
        // An index of the unwinding table in a layout that is not read tells
        // nothing of where its functions begin.
        TModuleCase{"OwnInitWithUnwindIndexUnread", TModuleFile::Damaged,
                    Changed(NO_ENTRY_NAME,
                            [](TBytes& F) {
                                // The encoding of its table, after version and two encodings.
                                F[Get<Elf64_Phdr>(F, SegmentHeaderAt(F, PT_GNU_EH_FRAME)).p_offset + 3] = 0x1b;
                            }),
                    "its initializer lies in the middle of a function"},
        TModuleCase{"ObjectFile", TModuleFile::ObjectFile,
                    [](const TBytes&) { return Vcl::Testing::ReadBytes(SAMPLE_OBJECT); }},
        TModuleCase{"PositionIndependentProgram", TModuleFile::Program,
                    [](const TBytes&) { return Vcl::Testing::ReadBytes(SAMPLE_PROGRAM); }},
        TModuleCase{"FixedProgram", TModuleFile::Program,
                    [](const TBytes&) { return Vcl::Testing::ReadBytes(SAMPLE_FIXED_PROGRAM); }}),
    [](const testing::TestParamInfo<TModuleCase>& Info) { return std::string(Info.param.What); });

// Every cut of the file is refused; none of them is taken for a library.
TEST(InspectModuleFile, EveryCutIsRefused) {
    const TBytes Good = Vcl::Testing::ReadBytes(SAMPLE_LIBRARY);
    TScratchDirectory Dir;
    const std::string Path = Dir / "Cut.bpl";
    // Spreads some 257 cuts over the file: 25700 bytes give a step of 100, so sizes 1, 101, 201
    // and so on. The lower bound of 1 keeps a very small file from giving a step of 0, with which
    // the loop would not end.
    const std::size_t Step = std::max<std::size_t>(1, Good.size() / 257);
    // Starts at 1, as the empty file has a case of its own, and stops short of the full size,
    // which would be the good library.
    for (std::size_t Size = 1; Size < Good.size(); Size += Step) {
        Vcl::Testing::WriteBytes(Path, Truncated(Good, Size));
        const TModuleFile File = InspectModuleFile(Path);
        // Below four bytes the ELF magic is incomplete, so the file is not known as ELF at all;
        // from four on it is a damaged one.
        EXPECT_EQ(File.Kind, Size < 4 ? TModuleFile::NotElf : TModuleFile::Damaged) << Size << ": " << File.Problem;
    }
}

TEST(InspectModuleFile, WhatCannotBeRead) {
    TScratchDirectory Dir;
    const std::string Missing = InspectModuleFile(Dir / "Missing.bpl").Problem;
    // A missing file is Unreadable, not Damaged: nothing is said about contents that were never
    // seen, and the reason is the system's own text.
    EXPECT_EQ(InspectModuleFile(Dir / "Missing.bpl").Kind, TModuleFile::Unreadable);
    EXPECT_NE(Missing.find("No such file"), std::string::npos) << Missing;

    // On Linux a directory can be opened for reading and fails only when it is read, so a
    // successful open must not be taken for a readable file.
    ASSERT_EQ(mkdir((Dir / "Directory.bpl").c_str(), 0755), 0);
    const TModuleFile Directory = InspectModuleFile(Dir / "Directory.bpl");
    EXPECT_EQ(Directory.Kind, TModuleFile::Unreadable) << Directory.Problem;
    EXPECT_FALSE(Directory.Problem.empty());

    // A pipe would block a reader that opened it without care.
    ASSERT_EQ(mkfifo((Dir / "Pipe.bpl").c_str(), 0644), 0);
    // Nothing ever opens the other end, so a plain open for reading would wait for ever and this
    // test would hang instead of failing.
    const TModuleFile Pipe = InspectModuleFile(Dir / "Pipe.bpl");
    EXPECT_EQ(Pipe.Kind, TModuleFile::Unreadable) << Pipe.Problem;
}

}  // namespace
