/*
 * Reads, searches and writes a resource section: a header with magic and count, a table of
 * fixed-size entries, then the names and data they point to by offsets from the section's start.
 * Reading checks each entry, folds its name to upper case and sorts the result by type and name.
 * The lookup depends on that order for its binary search. Writing applies the same name rules,
 * order and ban on duplicates, so its output passes the reader.
 */
#include "ResourceDirectory.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace Vcl {

namespace {

constexpr unsigned char Magic[4] = {'V', 'R', 'E', 'S'};
constexpr std::size_t HeaderSize = 8;
constexpr std::size_t EntrySize = 16;
constexpr std::size_t LongestName = 255;

std::uint32_t ReadU32(const unsigned char* P) {
    return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
           static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

std::uint16_t ReadU16(const unsigned char* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }

void WriteU32(std::vector<unsigned char>& Out, std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out[At + I] = static_cast<unsigned char>(V >> (8 * I));
}

void WriteU16(std::vector<unsigned char>& Out, std::size_t At, std::uint16_t V) {
    Out[At] = static_cast<unsigned char>(V);
    Out[At + 1] = static_cast<unsigned char>(V >> 8);
}

// Folds ASCII letters only, so the result does not depend on the locale.
char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; }

std::string Upper(std::string_view Name) {
    std::string Result(Name);
    for (char& C : Result) C = AsciiUpper(C);
    return Result;
}

bool IsValidName(std::string_view Name) {
    return !Name.empty() && Name.size() <= LongestName &&
           std::all_of(Name.begin(), Name.end(), [](char C) { return C > ' ' && C < 0x7F; });
}

// Subtracts instead of adding, so that an offset and a length that are both large cannot wrap
// around.
bool InSection(std::size_t Size, std::uint32_t Offset, std::uint32_t Length) {
    return Offset <= Size && Length <= Size - Offset;
}

bool Before(const TResourceEntry& A, const TResourceEntry& B) {
    return std::tie(A.Type, A.Name) < std::tie(B.Type, B.Name);
}

}  // namespace

TProblem ReadResourceDirectory(const unsigned char* Section, std::size_t Size, std::vector<TResourceEntry>& Entries) {
    Entries.clear();
    auto Fail = [&](const char* Why) -> TProblem {
        Entries.clear();
        return TProblem(Why);
    };
    if (!Section || Size < HeaderSize) return Fail("the resource section is shorter than its header");
    if (!std::equal(Magic, Magic + 4, Section)) return Fail("the resource section has no resource directory");
    const std::uint32_t Count = ReadU32(Section + 4);
    // Dividing the space keeps a huge count from overflowing a product, and bounds the reserve
    // below. A section of 40 bytes has room for (40 - 8) / 16 = 2 entries.
    if (Count > (Size - HeaderSize) / EntrySize) return Fail("the resource directory is longer than its section");
    Entries.reserve(Count);
    for (std::uint32_t I = 0; I < Count; ++I) {
        const unsigned char* E = Section + HeaderSize + I * EntrySize;
        const std::uint16_t Type = ReadU16(E);
        const std::uint16_t NameLength = ReadU16(E + 2);
        const std::uint32_t NameOffset = ReadU32(E + 4);
        const std::uint32_t DataOffset = ReadU32(E + 8);
        const std::uint32_t DataSize = ReadU32(E + 12);
        if (!InSection(Size, NameOffset, NameLength) || !InSection(Size, DataOffset, DataSize))
            return Fail("a resource lies outside its section");
        const std::string_view Name(reinterpret_cast<const char*>(Section + NameOffset), NameLength);
        if (!IsValidName(Name)) return Fail("a resource has an invalid name");
        // The name is copied, but Data still points into the section, which must therefore outlive
        // the entries.
        Entries.push_back({Type, Upper(Name), Section + DataOffset, DataSize});
    }
    // Sorting puts equal keys side by side, so comparing neighbours finds every duplicate. Names
    // are already folded, so "Logo" and "LOGO" of one type clash.
    std::sort(Entries.begin(), Entries.end(), Before);
    for (std::size_t I = 1; I < Entries.size(); ++I)
        if (Entries[I - 1].Type == Entries[I].Type && Entries[I - 1].Name == Entries[I].Name)
            return Fail("a resource is given twice");
    return TProblem();
}

// Entries must be in the order that ReadResourceDirectory leaves. The result points into Entries
// and becomes invalid when that vector is changed or destroyed.
const TResourceEntry* FindResourceEntry(const std::vector<TResourceEntry>& Entries, int Type, std::string_view Name) {
    const TResourceEntry Key{Type, Upper(Name), nullptr, 0};
    const auto Found = std::lower_bound(Entries.begin(), Entries.end(), Key, Before);
    // lower_bound yields the first entry not before the key, which may be a different one, so type
    // and name are compared again.
    if (Found == Entries.end() || Found->Type != Type || Found->Name != Key.Name) return nullptr;
    return &*Found;
}

std::vector<unsigned char> WriteResourceDirectory(std::vector<TResourceInput> Inputs) {
    for (auto& Input : Inputs) {
        if (!IsValidName(Input.Name)) throw std::invalid_argument("invalid resource name \"" + Input.Name + "\"");
        if (Input.Type < 0 || Input.Type > 0xFFFF)
            throw std::invalid_argument("invalid type of resource " + Input.Name);
        Input.Name = Upper(Input.Name);
    }
    // The same order as Before. It also makes the output independent of the order in which the
    // inputs were given.
    std::sort(Inputs.begin(), Inputs.end(), [](const TResourceInput& A, const TResourceInput& B) {
        return std::tie(A.Type, A.Name) < std::tie(B.Type, B.Name);
    });
    for (std::size_t I = 1; I < Inputs.size(); ++I)
        if (Inputs[I - 1].Type == Inputs[I].Type && Inputs[I - 1].Name == Inputs[I].Name)
            throw std::invalid_argument("resource " + Inputs[I].Name + " is given twice");

    // Room for the header and the whole table comes first; names and data are appended behind it,
    // and each entry is filled in place once its offsets are known.
    std::vector<unsigned char> Out(HeaderSize + EntrySize * Inputs.size());
    std::copy(Magic, Magic + 4, Out.begin());
    WriteU32(Out, 4, static_cast<std::uint32_t>(Inputs.size()));
    for (std::size_t I = 0; I < Inputs.size(); ++I) {
        const std::size_t NameOffset = Out.size();
        Out.insert(Out.end(), Inputs[I].Name.begin(), Inputs[I].Name.end());
        // Rounds up to a multiple of 4, so data starts aligned within the section. For a single
        // resource, an 8-character name at 24 puts the data at 32; 766 bytes of data end at 798
        // and are padded to 800.
        Out.resize((Out.size() + 3) & ~std::size_t{3});
        const std::size_t DataOffset = Out.size();
        Out.insert(Out.end(), Inputs[I].Data.begin(), Inputs[I].Data.end());
        Out.resize((Out.size() + 3) & ~std::size_t{3});
        // Checked before the casts below, so that the offsets and the size fit into 32 bits.
        if (Out.size() > 0xFFFFFFFFu) throw std::invalid_argument("the resources exceed 4 GiB");
        const std::size_t At = HeaderSize + I * EntrySize;
        WriteU16(Out, At, static_cast<std::uint16_t>(Inputs[I].Type));
        WriteU16(Out, At + 2, static_cast<std::uint16_t>(Inputs[I].Name.size()));
        WriteU32(Out, At + 4, static_cast<std::uint32_t>(NameOffset));
        WriteU32(Out, At + 8, static_cast<std::uint32_t>(DataOffset));
        // The size without padding, so a reader gets back just the bytes that were put in.
        WriteU32(Out, At + 12, static_cast<std::uint32_t>(Inputs[I].Data.size()));
    }
    return Out;
}

}  // namespace Vcl
