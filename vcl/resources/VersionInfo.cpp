/*
 * Converts between a TVersionInfo and a version record of fixed length: signature, layout number,
 * total length, two versions of four parts, language and code page. Numbers are little-endian, and
 * the reader accepts exactly one layout and one length.
 */
#include "VersionInfo.hpp"

#include <algorithm>

namespace Vcl {

namespace {

constexpr unsigned char Signature[4] = {'V', 'V', 'E', 'R'};
constexpr std::uint16_t Layout = 1;
constexpr std::size_t HeaderSize = 8;
// The whole record with its header: 8 + 8 + 8 + 2 + 2 = 28 bytes.
constexpr std::size_t RecordSize = 28;

std::uint16_t GetU16(const unsigned char* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }

void PutU16(std::vector<unsigned char>& Out, std::uint16_t V) {
    Out.push_back(static_cast<unsigned char>(V));
    Out.push_back(static_cast<unsigned char>(V >> 8));
}

}  // namespace

TProblem ReadVersionInfo(const unsigned char* Data, std::size_t Size, TVersionInfo& Info) {
    Info = TVersionInfo{};
    // Need not reset Info, because every check comes before the first field is filled in.
    auto Fail = [&](const char* Why) -> TProblem { return TProblem(Why); };
    if (!Data || Size < HeaderSize) return Fail("the version record is shorter than its header");
    if (!std::equal(Signature, Signature + 4, Data)) return Fail("not a version record");
    if (GetU16(Data + 4) != Layout) return Fail("the version record has a layout that is not known");
    // The stored length tells a truncated record from one with a longer layout.
    if (GetU16(Data + 6) != RecordSize || Size != RecordSize)
        return Fail("the version record's length does not match its layout");
    // Offsets from here: file version 0 to 7, product version 8 to 15, language 16, code page 18.
    // The length check above covers them all.
    const unsigned char* P = Data + HeaderSize;
    for (std::size_t I = 0; I < 4; ++I) {
        Info.FileVersion[I] = GetU16(P + 2 * I);
        Info.ProductVersion[I] = GetU16(P + 8 + 2 * I);
    }
    Info.Language = GetU16(P + 16);
    Info.CodePage = GetU16(P + 18);
    return TProblem();
}

// The order of these calls is the layout that ReadVersionInfo expects; a field added here changes
// the length and must be matched in RecordSize and in the reader.
std::vector<unsigned char> WriteVersionInfo(const TVersionInfo& Info) {
    std::vector<unsigned char> Out(Signature, Signature + 4);
    PutU16(Out, Layout);
    PutU16(Out, RecordSize);
    for (const auto Part : Info.FileVersion) PutU16(Out, Part);
    for (const auto Part : Info.ProductVersion) PutU16(Out, Part);
    PutU16(Out, Info.Language);
    PutU16(Out, Info.CodePage);
    return Out;
}

}  // namespace Vcl
