/*
 * Turns the bytes of a PACKAGEINFO resource into a TPackageInfo and back. The layout is the flags,
 * a count with the required names, then a count with the units, each a flag byte and a name; a
 * name is preceded by its length in one byte. The reader moves a single cursor through the data in
 * that order, so the two directions must change together. A failed read discards what was gathered
 * so far.
 */
#include "PackageInfo.hpp"

#include <algorithm>
#include <stdexcept>

namespace Vcl {

namespace {

// Reads the fields of the resource one after the other, never past its end.
class TCursor {
public:
    TCursor(const unsigned char* Data, std::size_t Size) : P(Data), End(Data + Size) {}
    // When too little is left, U8 and U32 change neither the value nor the position.
    bool U8(std::uint8_t& V) {
        if (End - P < 1) return false;
        V = *P++;
        return true;
    }
    bool U32(std::uint32_t& V) {
        if (End - P < 4) return false;
        V = static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
            static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
        P += 4;
        return true;
    }
    // May fail after the length or the characters were consumed, so the caller has to give up and
    // not retry. Bytes from 0x80 up are refused whether char is signed or not: they come out
    // negative or above 0x7E.
    bool Name(std::string& V) {
        std::uint8_t Length = 0;
        if (!U8(Length) || Length == 0 || End - P < Length) return false;
        V.assign(reinterpret_cast<const char*>(P), Length);
        P += Length;
        return std::all_of(V.begin(), V.end(), [](char C) { return C > ' ' && C < 0x7F; });
    }
    std::size_t Left() const { return static_cast<std::size_t>(End - P); }

private:
    const unsigned char* P;
    const unsigned char* End;
};

void PutU32(std::vector<unsigned char>& Out, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<unsigned char>(V >> (8 * I)));
}

// Enforces the same rules as TCursor::Name, so that what is written can be read back; the limit of
// 255 comes from the one-byte length.
void PutName(std::vector<unsigned char>& Out, const std::string& Name) {
    if (Name.empty() || Name.size() > 255 ||
        !std::all_of(Name.begin(), Name.end(), [](char C) { return C > ' ' && C < 0x7F; }))
        throw std::invalid_argument("invalid name in PACKAGEINFO: \"" + Name + "\"");
    Out.push_back(static_cast<unsigned char>(Name.size()));
    Out.insert(Out.end(), Name.begin(), Name.end());
}

}  // namespace

TProblem ReadPackageInfo(const unsigned char* Data, std::size_t Size, TPackageInfo& Info) {
    Info = TPackageInfo{};
    // A null Data counts as empty and then fails at the first field.
    TCursor In(Data, Data ? Size : 0);
    std::uint32_t Count = 0;
    auto Fail = [&](const char* Why) -> TProblem {
        Info = TPackageInfo{};
        return TProblem(Why);
    };
    if (!In.U32(Info.Flags) || !In.U32(Count)) return Fail("PACKAGEINFO ends inside its header");
    // Every name takes two bytes at least, which bounds what a count may claim.
    if (Count > In.Left() / 2) return Fail("PACKAGEINFO lists more required packages than it holds");
    for (std::uint32_t I = 0; I < Count; ++I) {
        std::string Name;
        if (!In.Name(Name)) return Fail("PACKAGEINFO has a damaged name of a required package");
        Info.Requires.push_back(std::move(Name));
    }
    if (!In.U32(Count)) return Fail("PACKAGEINFO ends before its list of units");
    // A unit takes at least three bytes: flags, length and one character. With 10 bytes left, a
    // count of 4 is refused before the loop starts.
    if (Count > In.Left() / 3) return Fail("PACKAGEINFO lists more units than it holds");
    for (std::uint32_t I = 0; I < Count; ++I) {
        TPackageUnit Unit;
        if (!In.U8(Unit.Flags) || !In.Name(Unit.Name)) return Fail("PACKAGEINFO has a damaged unit name");
        Info.Contains.push_back(std::move(Unit));
    }
    if (In.Left() != 0) return Fail("PACKAGEINFO has bytes after its list of units");
    return TProblem();
}

std::vector<unsigned char> WritePackageInfo(const TPackageInfo& Info) {
    std::vector<unsigned char> Out;
    PutU32(Out, Info.Flags);
    PutU32(Out, static_cast<std::uint32_t>(Info.Requires.size()));
    for (const auto& Name : Info.Requires) PutName(Out, Name);
    PutU32(Out, static_cast<std::uint32_t>(Info.Contains.size()));
    for (const auto& Unit : Info.Contains) {
        Out.push_back(Unit.Flags);
        PutName(Out, Unit.Name);
    }
    return Out;
}

}  // namespace Vcl
