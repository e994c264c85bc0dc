/*
 * Turns the raw bytes of a PE file into a TPeFile, or into a refusal with its reason. ReadPeFile
 * goes from the DOS header to the PE headers and the section table, then walks the import and
 * export directories. Addresses in those tables are relative to the loaded image, so FileOffset
 * translates them through the section list, which must therefore be complete first. Bytes are
 * fetched through TReader, which checks each range against the file's size before touching it.
 */
#include "PeFile.hpp"

#include <algorithm>
#include <cstring>

namespace Vcl::Pe {

namespace {

// Offsets and values of the PE format that this reader needs.
constexpr std::uint16_t DosMagic = 0x5A4D;  // "MZ"
constexpr std::size_t DosNewHeaderOffset = 0x3C;
constexpr std::uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::uint16_t CharacteristicExecutable = 0x0002;
constexpr std::uint16_t CharacteristicDll = 0x2000;
constexpr std::uint16_t OptionalMagicPe32Plus = 0x20B;
constexpr std::size_t CoffHeaderSize = 20;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t OptionalDirectoryCountOffset = 108;  // in a PE32+ optional header
constexpr std::size_t OptionalDirectoriesOffset = 112;
constexpr std::uint32_t ExportDirectory = 0, ImportDirectory = 1;
constexpr std::size_t ImportDescriptorSize = 20;
constexpr std::size_t ExportDirectorySize = 40;
// Bounds that no sound module comes near: they keep a damaged count from
// making the reader run long.
constexpr std::size_t MostImportedModules = 4096, MostImportsPerModule = 65536, MostExports = 65536;
constexpr std::size_t LongestName = 4096;

class TReader {
public:
    TReader(const unsigned char* Bytes, std::size_t Size) : Bytes(Bytes), Size(Size) {}

    // Tests Offset first so that Size - Offset cannot wrap; a test of Offset + Count could
    // overflow and pass. With Size 100 and Offset 96, a Count of 4 fits and 5 does not.
    bool Has(std::size_t Offset, std::size_t Count) const { return Offset <= Size && Count <= Size - Offset; }
    // Assembles the value from little-endian bytes, so neither the host's byte order nor the
    // alignment of Offset matters: 64 86 gives 0x8664. On failure Value keeps what it held, which
    // is why callers start from zero.
    template <class T>
    bool Read(std::size_t Offset, T& Value) const {
        if (!Has(Offset, sizeof(T))) return false;
        Value = 0;
        for (std::size_t I = 0; I < sizeof(T); ++I) Value |= static_cast<T>(T(Bytes[Offset + I]) << (8 * I));
        return true;
    }
    // A zero-terminated text that ends inside the file.
    bool Text(std::size_t Offset, std::string& Value) const {
        if (Offset >= Size) return false;
        const std::size_t Most = std::min(Size - Offset, LongestName);
        // The terminator must be among these bytes, so the longest text accepted has 4095
        // characters.
        const void* End = std::memchr(Bytes + Offset, 0, Most);
        if (!End) return false;
        Value.assign(reinterpret_cast<const char*>(Bytes + Offset), static_cast<const unsigned char*>(End) -
                                                                         (Bytes + Offset));
        return true;
    }

private:
    // Borrowed from the caller, who must keep the buffer alive as long as the reader.
    const unsigned char* Bytes;
    std::size_t Size;
};

struct TSection {
    std::uint32_t Address, VirtualSize, RawSize, RawOffset;
};

// The file offset of a relative virtual address, through the section that holds it.
bool FileOffset(const std::vector<TSection>& Sections, std::uint32_t Rva, std::size_t& Offset) {
    for (const TSection& S : Sections) {
        // Either size can be the larger: the file's is padded to its alignment, the memory's may
        // include a zero-filled tail. With Address 0x2000, RawSize 0x200, VirtualSize 0x300 and
        // RawOffset 0x400, Rva 0x2060 gives offset 0x460, while 0x2250 belongs to the section but
        // has no bytes in the file.
        const std::uint32_t Extent = std::max(S.VirtualSize, S.RawSize);
        if (Rva >= S.Address && Rva - S.Address < Extent) {
            const std::uint32_t Within = Rva - S.Address;
            if (Within >= S.RawSize) return false;  // in the section's memory, not in the file
            Offset = std::size_t{S.RawOffset} + Within;
            return true;
        }
    }
    return false;
}

// Starts from a fresh TPeFile, so imports or exports gathered before the damage was met are not
// handed out with the refusal.
TPeFile Refused(TPeFile::TKind Kind, std::string Problem) {
    TPeFile File;
    File.Kind = Kind;
    File.Problem = std::move(Problem);
    return File;
}

}  // namespace

// The order of the checks decides the kind reported: NotPe until the signature is found, then
// Damaged or WrongMachine. An empty file fails the first Read, before Bytes is dereferenced.
TPeFile ReadPeFile(const unsigned char* Bytes, std::size_t Size) {
    const TReader In(Bytes, Size);
    std::uint16_t Magic = 0;
    std::uint32_t NewHeader = 0, Signature = 0;
    if (!In.Read(0, Magic) || Magic != DosMagic) return Refused(TPeFile::NotPe, "it is not a Windows module (no MZ header)");
    if (!In.Read(DosNewHeaderOffset, NewHeader) || !In.Read(NewHeader, Signature) || Signature != PeSignature)
        return Refused(TPeFile::NotPe, "it is not a Windows module (no PE header)");
    const std::size_t Coff = std::size_t{NewHeader} + 4;
    std::uint16_t Machine = 0, SectionCount = 0, OptionalSize = 0, Characteristics = 0, OptionalMagic = 0;
    if (!In.Read(Coff, Machine) || !In.Read(Coff + 2, SectionCount) || !In.Read(Coff + 16, OptionalSize) ||
        !In.Read(Coff + 18, Characteristics))
        return Refused(TPeFile::Damaged, "its file header lies outside the file");
    const std::size_t Optional = Coff + CoffHeaderSize;
    if (!In.Read(Optional, OptionalMagic)) return Refused(TPeFile::Damaged, "its optional header lies outside the file");
    // Comes before any field whose place depends on the PE32+ layout; a 32-bit header puts its
    // directories elsewhere.
    if (Machine != MachineAmd64 || OptionalMagic != OptionalMagicPe32Plus)
        return Refused(TPeFile::WrongMachine, "it is not a 64-bit x86-64 module");
    if (!(Characteristics & CharacteristicExecutable))
        return Refused(TPeFile::Damaged, "it is not marked as an executable image");
    std::uint32_t DirectoryCount = 0;
    // The minimum size also keeps the subtraction below from wrapping.
    if (OptionalSize < OptionalDirectoriesOffset || !In.Has(Optional, OptionalSize) ||
        !In.Read(Optional + OptionalDirectoryCountOffset, DirectoryCount))
        return Refused(TPeFile::Damaged, "its optional header lies outside the file");
    // The stated count is trusted only as far as the header has room for 8-byte entries: a size of
    // 0xF0 leaves (240 - 112) / 8 = 16, even if the count says more.
    const std::size_t Directories = std::min<std::size_t>(DirectoryCount, (OptionalSize - OptionalDirectoriesOffset) / 8);

    std::vector<TSection> Sections;
    const std::size_t SectionTable = Optional + OptionalSize;
    // Checking the whole table here means that the reads in the loop cannot fail, so their results
    // are not tested.
    if (!In.Has(SectionTable, std::size_t{SectionCount} * SectionHeaderSize))
        return Refused(TPeFile::Damaged, "its section table lies outside the file");
    for (std::size_t I = 0; I < SectionCount; ++I) {
        const std::size_t At = SectionTable + I * SectionHeaderSize;
        TSection S{};
        In.Read(At + 8, S.VirtualSize);
        In.Read(At + 12, S.Address);
        In.Read(At + 16, S.RawSize);
        In.Read(At + 20, S.RawOffset);
        // A section without bytes in the file may state any offset; FileOffset never yields a
        // position in it.
        if (S.RawSize && !In.Has(S.RawOffset, S.RawSize))
            return Refused(TPeFile::Damaged, "a section lies outside the file");
        Sections.push_back(S);
    }

    TPeFile File;
    File.Kind = (Characteristics & CharacteristicDll) ? TPeFile::Library : TPeFile::Program;
    // An absent directory comes back as address 0, which the callers take as "none".
    const auto Directory = [&](std::uint32_t Index, std::uint32_t& Rva, std::uint32_t& Length) {
        Rva = Length = 0;
        if (Index >= Directories) return;
        In.Read(Optional + OptionalDirectoriesOffset + Index * 8, Rva);
        In.Read(Optional + OptionalDirectoriesOffset + Index * 8 + 4, Length);
    };

    std::uint32_t Rva = 0, Length = 0;
    Directory(ImportDirectory, Rva, Length);
    if (Rva) {
        std::size_t At = 0;
        if (!FileOffset(Sections, Rva, At)) return Refused(TPeFile::Damaged, "its import directory lies outside the file");
        // The address is translated once; from there the descriptors are followed by file offset.
        for (std::size_t I = 0;; ++I, At += ImportDescriptorSize) {
            // The closing zero descriptor must be among the first 4096, so at most 4095 modules
            // are accepted.
            if (I == MostImportedModules) return Refused(TPeFile::Damaged, "its import directory does not end");
            std::uint32_t Lookup = 0, NameRva = 0, Thunks = 0;
            if (!In.Read(At, Lookup) || !In.Read(At + 12, NameRva) || !In.Read(At + 16, Thunks))
                return Refused(TPeFile::Damaged, "its import directory lies outside the file");
            if (!Lookup && !NameRva && !Thunks) break;
            TImportedModule Module;
            std::size_t NameAt = 0;
            if (!FileOffset(Sections, NameRva, NameAt) || !In.Text(NameAt, Module.Module))
                return Refused(TPeFile::Damaged, "the name of an imported module lies outside the file");
            std::size_t Thunk = 0;
            // Some linkers leave the lookup table out; in the file the address table then holds
            // the same entries, as the loader has not yet overwritten them.
            if (!FileOffset(Sections, Lookup ? Lookup : Thunks, Thunk))
                return Refused(TPeFile::Damaged, "the imports from " + Module.Module + " lie outside the file");
            for (std::size_t N = 0;; ++N, Thunk += 8) {
                if (N == MostImportsPerModule)
                    return Refused(TPeFile::Damaged, "the imports from " + Module.Module + " do not end");
                std::uint64_t Entry = 0;
                if (!In.Read(Thunk, Entry))
                    return Refused(TPeFile::Damaged, "the imports from " + Module.Module + " lie outside the file");
                if (!Entry) break;
                // There is no name to record, but the entry still counts towards the bound. A
                // module imported by ordinals alone is listed with empty Names.
                if (Entry >> 63) continue;  // by ordinal
                std::size_t HintAt = 0;
                std::string Name;
                // The upper half must be zero, or the cast would cut 0x100002160 down to a
                // plausible 0x2160. The name follows a 16-bit hint, hence the 2.
                if (Entry > 0xFFFFFFFFu || !FileOffset(Sections, static_cast<std::uint32_t>(Entry), HintAt) ||
                    !In.Text(HintAt + 2, Name))
                    return Refused(TPeFile::Damaged, "a name imported from " + Module.Module + " lies outside the file");
                Module.Names.push_back(std::move(Name));
            }
            File.Imports.push_back(std::move(Module));
        }
    }

    Directory(ExportDirectory, Rva, Length);
    if (Rva) {
        std::size_t At = 0;
        std::uint32_t NameCount = 0, Names = 0;
        if (!FileOffset(Sections, Rva, At) || !In.Has(At, ExportDirectorySize) || !In.Read(At + 24, NameCount) ||
            !In.Read(At + 32, Names))
            return Refused(TPeFile::Damaged, "its export directory lies outside the file");
        if (NameCount > MostExports) return Refused(TPeFile::Damaged, "its export directory names too many exports");
        std::size_t NameTable = 0;
        // With no names the table's address may be zero, so it is not looked up and the loop does
        // not run.
        if (NameCount && !FileOffset(Sections, Names, NameTable))
            return Refused(TPeFile::Damaged, "its exported names lie outside the file");
        for (std::uint32_t I = 0; I < NameCount; ++I) {
            std::uint32_t NameRva = 0;
            std::size_t NameAt = 0;
            std::string Name;
            // Each table entry is a 4-byte address of a name, so the third is read at NameTable +
            // 8. One bad entry refuses the file rather than shortening the list.
            if (!In.Read(NameTable + std::size_t{I} * 4, NameRva) || !FileOffset(Sections, NameRva, NameAt) ||
                !In.Text(NameAt, Name))
                return Refused(TPeFile::Damaged, "an exported name lies outside the file");
            File.Exports.push_back(std::move(Name));
        }
    }
    return File;
}

}  // namespace Vcl::Pe
