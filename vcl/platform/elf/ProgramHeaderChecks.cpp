#include "platform/elf/ModuleFileChecks.hpp"

#include <algorithm>

namespace Vcl::Platform::ModuleFile {

namespace {

// More memory than any package needs. When the loader cannot map all of a
// segment it fails but leaves what it mapped behind, so a file that asks for
// more is refused before the loader sees it.
constexpr std::uint64_t LargestImage = std::uint64_t{256} << 20;

// A segment that the loader reads from the mapped image, inside a loaded
// segment; with its file part from the file, where the loader copies it.
bool InsideImage(const TLoadImage& Image, const Elf64_Phdr& P) {
    const TLoadSegment* Holder = Image.SegmentHolding(P.p_vaddr, P.p_memsz);
    if (!Holder || P.p_filesz > P.p_memsz) return false;
    return P.p_filesz == 0 ||
           (Image.BytesAt(P.p_vaddr, P.p_filesz) && P.p_offset == Holder->Offset + (P.p_vaddr - Holder->Address));
}

// The notes of a note segment, each inside it: the loader walks them for
// the properties of the module.
bool NotesInside(const TLoadImage& Image, const Elf64_Phdr& P) {
    const unsigned char* Bytes = Image.BytesAt(P.p_vaddr, P.p_memsz);
    if (!Bytes) return false;
    const std::uint64_t Align = P.p_align == 8 ? 8 : 4;
    const auto Up = [&](std::uint64_t Size) { return (Size + Align - 1) & ~(Align - 1); };
    for (std::uint64_t At = 0; At < P.p_memsz;) {
        if (P.p_memsz - At < sizeof(Elf64_Nhdr)) return false;
        const auto Note = Load<Elf64_Nhdr>(Bytes + At);
        // The description starts, and the next note, at the alignment.
        const std::uint64_t Description = Up(sizeof(Elf64_Nhdr) + std::uint64_t{Note.n_namesz});
        const std::uint64_t Next = Up(Description + Note.n_descsz);
        if (!Within(At, Next, P.p_memsz) && !Within(At, Description + Note.n_descsz, P.p_memsz)) return false;
        At += Next;
    }
    return true;
}

// A loaded segment, after those before it: the loader maps it from the file
// at its place in the span it reserved.
TProblem CheckLoadedSegment(const TLoadImage& Image, const Elf64_Phdr& Segment) {
    if (!Within(Segment.p_offset, Segment.p_filesz, Image.FileSize))
        return "a segment lies outside the file (truncated?)";
    // The loader maps a segment at an address that agrees with its file
    // offset modulo the alignment, which must be a power of two.
    if (Segment.p_align > 1 &&
        (!IsPowerOfTwo(Segment.p_align) || (Segment.p_vaddr - Segment.p_offset) % Segment.p_align != 0))
        return "a segment is not aligned as the loader requires";
    if (Segment.p_memsz < Segment.p_filesz) return "a segment is smaller in memory than in the file";
    // Code that the file does not hold would be run as zeros.
    if ((Segment.p_flags & PF_X) && Segment.p_memsz != Segment.p_filesz) return "its code is not all in the file";
    if (Segment.p_memsz > LargestImage || Segment.p_vaddr > ~std::uint64_t{0} - Segment.p_memsz)
        return "a segment takes more memory than a package may";
    // The loader reserves the span from the first segment to the last and
    // maps each one into it at a fixed place: one out of order would be
    // mapped over memory that is not the module's.
    if (!Image.Loads.empty() && Segment.p_vaddr < Image.Loads.back().Address + Image.Loads.back().MemorySize)
        return "its loadable segments overlap or are out of order";
    return TProblem();
}

// A segment other than a loaded one that the loader, the unwinder or
// dl_iterate_phdr reads, once the loaded segments are known.
TProblem CheckReadSegment(const Elf64_Ehdr& Header, const TLoadImage& Image, const Elf64_Phdr& Segment) {
    switch (Segment.p_type) {
    case PT_TLS:
        if (Segment.p_memsz == 0) break;
        // The loader copies its file part into every thread's block.
        if (!InsideImage(Image, Segment) || (Segment.p_align > 1 && !IsPowerOfTwo(Segment.p_align)))
            return "its thread-local storage segment lies outside its loaded segments";
        break;
    case PT_GNU_RELRO:
        // Made read-only after relocation: elsewhere it would take
        // writing away from memory that is not the module's.
        if (Segment.p_memsz != 0 && !Image.IsWritable(Segment.p_vaddr, Segment.p_memsz))
            return "its read-only-after-relocation segment lies outside its writable segments";
        break;
    case PT_PHDR:
        // What the loader, the unwinder and dl_iterate_phdr take for the
        // module's program headers.
        if (Segment.p_offset != Header.e_phoff ||
            Segment.p_filesz != std::uint64_t{Header.e_phnum} * sizeof(Elf64_Phdr) || !InsideImage(Image, Segment))
            return "its program header segment is not where its program headers are";
        break;
    case PT_NOTE:
    case PT_GNU_PROPERTY:
        if (Segment.p_memsz != 0 && (!InsideImage(Image, Segment) || !NotesInside(Image, Segment)))
            return "its notes lie outside their segment or its loaded segments";
        break;
    case PT_GNU_EH_FRAME:
        if (Segment.p_memsz != 0 && !InsideImage(Image, Segment))
            return "its unwinding table lies outside its loaded segments";
        break;
    default: break;
    }
    return TProblem();
}

}  // namespace

TProblem CheckProgramHeaders(const Elf64_Ehdr& Header, TLoadImage& Image, TSegments& Segments) {
    // The loader maps every segment; one that lies past the end of the file
    // would fault when touched, so such a file is refused before it is opened.
    if (Header.e_phnum == 0) return "it has no program headers";
    if (Header.e_phentsize != sizeof(Elf64_Phdr) ||
        !Within(Header.e_phoff, std::uint64_t{Header.e_phnum} * Header.e_phentsize, Image.FileSize))
        return "its program headers lie outside the file";
    std::vector<Elf64_Phdr>& Headers = Segments.Headers;
    Headers.resize(Header.e_phnum);
    std::memcpy(Headers.data(), Image.File + Header.e_phoff, Headers.size() * sizeof(Elf64_Phdr));
    std::uint64_t Lowest = ~std::uint64_t{0}, Highest = 0;
    Image.Loads.clear();
    for (int I = 0; I < Header.e_phnum; ++I) {
        const Elf64_Phdr& Segment = Headers[I];
        // The loader keeps the last of each of these.
        if (Segment.p_type == PT_DYNAMIC) Segments.Dynamic = I;
        if (Segment.p_type == PT_TLS && Segment.p_memsz > 0) Segments.ThreadLocal = I;
        if (Segment.p_type != PT_LOAD) continue;
        if (TProblem Problem = CheckLoadedSegment(Image, Segment)) return Problem;
        Lowest = std::min<std::uint64_t>(Lowest, Segment.p_vaddr);
        Highest = std::max<std::uint64_t>(Highest, Segment.p_vaddr + Segment.p_memsz);
        Image.Loads.push_back({Segment.p_offset, Segment.p_filesz, Segment.p_vaddr, Segment.p_memsz,
                               (Segment.p_flags & PF_X) != 0, (Segment.p_flags & PF_W) != 0,
                               (Segment.p_flags & PF_R) != 0});
    }
    if (Segments.Dynamic < 0) return "it has no dynamic section";
    if (Image.Loads.empty()) return "it has no loadable segments";
    if (Highest - Lowest > LargestImage) return "its segments span more memory than a package may";
    for (const Elf64_Phdr& Segment : Headers)
        if (TProblem Problem = CheckReadSegment(Header, Image, Segment)) return Problem;
    return TProblem();
}

}  // namespace Vcl::Platform::ModuleFile
