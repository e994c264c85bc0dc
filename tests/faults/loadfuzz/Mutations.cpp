#include "Mutations.hpp"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace LoadFuzz {

namespace {

template <typename T>
T Get(const TBytes& File, std::size_t At) {
    if (At > File.size() || sizeof(T) > File.size() - At) throw std::runtime_error("the good package is damaged");
    T Value;
    std::memcpy(&Value, File.data() + At, sizeof Value);
    return Value;
}

void AddRecords(TTable& Table, std::size_t Count, std::size_t RecordSize,
                std::initializer_list<std::pair<unsigned, unsigned>> Layout) {
    for (std::size_t I = 0; I < Count; ++I)
        for (const auto& [Offset, Size] : Layout) Table.Fields.push_back({Table.At + I * RecordSize + Offset, Size});
}

}  // namespace

TBytes ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const TBytes& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

std::vector<TTable> TablesOf(const TBytes& File) {
    const auto H = Get<Elf64_Ehdr>(File, 0);
    std::vector<TTable> Tables;
    TTable Header{"ELF header", 0, sizeof(Elf64_Ehdr), {}};
    for (const auto& [Offset, Size] :
         std::initializer_list<std::pair<unsigned, unsigned>>{{offsetof(Elf64_Ehdr, e_phoff), 8},
                                                              {offsetof(Elf64_Ehdr, e_phnum), 2},
                                                              {offsetof(Elf64_Ehdr, e_phentsize), 2}})
        Header.Fields.push_back({Offset, Size});
    Tables.push_back(Header);
    TTable Segments{"program headers", H.e_phoff, std::size_t{H.e_phnum} * sizeof(Elf64_Phdr), {}};
    AddRecords(Segments, H.e_phnum, sizeof(Elf64_Phdr), {{0, 4}, {4, 4}, {8, 8}, {16, 8}, {32, 8}, {40, 8}, {48, 8}});
    Tables.push_back(Segments);

    const auto Names = Get<Elf64_Shdr>(File, H.e_shoff + std::size_t{H.e_shstrndx} * sizeof(Elf64_Shdr));
    for (std::size_t I = 1; I < H.e_shnum; ++I) {
        const auto S = Get<Elf64_Shdr>(File, H.e_shoff + I * sizeof(Elf64_Shdr));
        if (!(S.sh_flags & SHF_ALLOC) || S.sh_type == SHT_NOBITS || S.sh_size == 0) continue;
        const std::string Name(reinterpret_cast<const char*>(File.data() + Names.sh_offset + S.sh_name));
        TTable T{Name, S.sh_offset, S.sh_size, {}};
        switch (S.sh_type) {
        case SHT_DYNAMIC: AddRecords(T, S.sh_size / 16, 16, {{0, 8}, {8, 8}}); break;
        case SHT_RELA: AddRecords(T, S.sh_size / 24, 24, {{0, 8}, {8, 4}, {12, 4}, {16, 8}}); break;
        case SHT_DYNSYM: AddRecords(T, S.sh_size / 24, 24, {{0, 4}, {4, 1}, {5, 1}, {6, 2}, {8, 8}, {16, 8}}); break;
        case SHT_STRTAB: break;  // byte flips only
        case SHT_GNU_HASH: {
            const std::uint32_t Words = Get<std::uint32_t>(File, S.sh_offset + 8);
            AddRecords(T, 4, 4, {{0, 4}});
            for (std::uint32_t W = 0; W < Words; ++W) T.Fields.push_back({S.sh_offset + 16 + 8 * W, 8});
            for (std::size_t At = S.sh_offset + 16 + 8 * std::size_t{Words}; At + 4 <= S.sh_offset + S.sh_size; At += 4)
                T.Fields.push_back({At, 4});
            break;
        }
        case SHT_HASH: AddRecords(T, S.sh_size / 4, 4, {{0, 4}}); break;
        case SHT_GNU_versym: AddRecords(T, S.sh_size / 2, 2, {{0, 2}}); break;
        case SHT_GNU_verneed:
            for (std::size_t At = S.sh_offset;;) {
                const auto Need = Get<Elf64_Verneed>(File, At);
                for (const auto& [Offset, Size] :
                     std::initializer_list<std::pair<unsigned, unsigned>>{{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 4}})
                    T.Fields.push_back({At + Offset, Size});
                for (std::size_t Aux = At + Need.vn_aux;;) {
                    const auto A = Get<Elf64_Vernaux>(File, Aux);
                    for (const auto& [Offset, Size] :
                         std::initializer_list<std::pair<unsigned, unsigned>>{{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 4}})
                        T.Fields.push_back({Aux + Offset, Size});
                    if (!A.vna_next) break;
                    Aux += A.vna_next;
                }
                if (!Need.vn_next) break;
                At += Need.vn_next;
            }
            break;
        case SHT_GNU_verdef:
            for (std::size_t At = S.sh_offset;;) {
                const auto Def = Get<Elf64_Verdef>(File, At);
                for (const auto& [Offset, Size] : std::initializer_list<std::pair<unsigned, unsigned>>{
                         {0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 4}, {16, 4}})
                    T.Fields.push_back({At + Offset, Size});
                for (std::size_t Aux = At + Def.vd_aux, N = 0; N < Def.vd_cnt; ++N) {
                    const auto A = Get<Elf64_Verdaux>(File, Aux);
                    T.Fields.push_back({Aux, 4});
                    T.Fields.push_back({Aux + 4, 4});
                    if (!A.vda_next) break;
                    Aux += A.vda_next;
                }
                if (!Def.vd_next) break;
                At += Def.vd_next;
            }
            break;
        case SHT_INIT_ARRAY:
        case SHT_FINI_ARRAY:
        case SHT_PREINIT_ARRAY: AddRecords(T, S.sh_size / 8, 8, {{0, 8}}); break;
        case SHT_NOTE: AddRecords(T, S.sh_size / 4, 4, {{0, 4}}); break;
        default: continue;  // code, data and the rest: not read by the loader
        }
        Tables.push_back(std::move(T));
    }
    return Tables;
}

TMutator::TMutator(const TBytes& Good, std::uint64_t First) : Good(Good), Tables(TablesOf(Good)), Random(First) {
    const auto H = Get<Elf64_Ehdr>(Good, 0);
    for (std::size_t I = 0; I < H.e_phnum; ++I) {
        const auto P = Get<Elf64_Phdr>(Good, H.e_phoff + I * sizeof(Elf64_Phdr));
        for (const std::uint64_t V :
             {P.p_offset, P.p_vaddr, P.p_filesz, P.p_memsz, P.p_vaddr + P.p_memsz, P.p_offset + P.p_filesz})
            Values.push_back(V);
    }
    for (const TTable& T : Tables)
        if (T.Name == ".dynamic")
            for (std::size_t At = T.At + 8; At + 8 <= T.At + T.Size; At += 16)
                Values.push_back(Get<std::uint64_t>(Good, At));
    Values.push_back(Good.size());
}

TBytes TMutator::Next(std::string& What) {
    TBytes Copy = Good;
    What.clear();
    do {
        const int Count = Pick(4) == 0 ? 2 + static_cast<int>(Pick(3)) : 1;
        for (int I = 0; I < Count; ++I) Mutate(Copy, What);
    } while (Copy == Good);
    return Copy;
}

std::uint64_t TMutator::Pick(std::uint64_t Below) {
    return std::uniform_int_distribution<std::uint64_t>(0, Below - 1)(Random);
}

void TMutator::Mutate(TBytes& Copy, std::string& What) {
    const TTable& T = Tables[Pick(Tables.size())];
    if (!What.empty()) What += ", ";
    if (T.Fields.empty() || Pick(4) == 0) {
        // One to four bytes changed anywhere in the table.
        const int Bytes = 1 + static_cast<int>(Pick(4));
        for (int I = 0; I < Bytes; ++I) Copy[T.At + Pick(T.Size)] = static_cast<unsigned char>(Pick(256));
        What += T.Name + " bytes";
        return;
    }
    const TField F = T.Fields[Pick(T.Fields.size())];
    std::uint64_t Old = 0;
    std::memcpy(&Old, Copy.data() + F.At, F.Size);
    std::uint64_t New = Old;
    static const std::uint64_t Deltas[] = {1, 2, 4, 8, 16, 24, 0x40, 0x100, 0x1000, 0x10000};
    switch (Pick(10)) {
    case 0: New = 0; break;
    case 1: New = 1; break;
    case 2: New = ~std::uint64_t{0}; break;
    case 3: New = Old + Deltas[Pick(std::size(Deltas))]; break;
    case 4: New = Old - Deltas[Pick(std::size(Deltas))]; break;
    case 5: New = Old ^ (std::uint64_t{1} << Pick(F.Size * 8)); break;
    case 6: New = Random(); break;
    case 7: New = Pick(64); break;
    case 8: New = Values[Pick(Values.size())] + Pick(3) * 8 - 8; break;
    case 9: {  // the same field of another record of the table
        const TField Other = T.Fields[Pick(T.Fields.size())];
        if (Other.Size == F.Size) std::memcpy(&New, Good.data() + Other.At, F.Size);
        break;
    }
    }
    std::memcpy(Copy.data() + F.At, &New, F.Size);
    char Text[96];
    std::snprintf(Text, sizeof Text, " +0x%zx = 0x%llx", F.At - T.At, static_cast<unsigned long long>(New));
    What += T.Name + Text;
}

}  // namespace LoadFuzz
