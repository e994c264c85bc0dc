// PE: the version resource is the system's version block: a node keyed
// "VS_VERSION_INFO" whose value is the fixed file information (signature
// 0xFEEF04BD, then the file and product versions as two pairs of 16-bit
// parts each), with children; the "Translation" value under "VarFileInfo"
// holds the language and the code page. Nodes are a length, the length of
// their value, a type, their key in UTF-16 with its zero, then the value
// and the children, each at a multiple of 4 bytes.
#include "VersionRecord.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::uint16_t Word(const unsigned char* At) { return static_cast<std::uint16_t>(At[0] | At[1] << 8); }
std::uint32_t Dword(const unsigned char* At) { return Word(At) | static_cast<std::uint32_t>(Word(At + 2)) << 16; }
std::size_t Aligned(std::size_t Offset) { return (Offset + 3) & ~std::size_t(3); }

struct TNode {
    std::size_t Length = 0, ValueLength = 0;
    std::u16string Key;
    std::size_t Value = 0;     // the offset of the value
    std::size_t Children = 0;  // the offset of the first child
};

// The node at Offset, lying within End; false when it does not.
bool ReadNode(const unsigned char* Data, std::size_t Offset, std::size_t End, TNode& Node) {
    if (Offset + 6 > End) return false;
    Node.Length = Word(Data + Offset);
    Node.ValueLength = Word(Data + Offset + 2);
    if (Node.Length < 6 || Offset + Node.Length > End) return false;
    const std::size_t NodeEnd = Offset + Node.Length;
    std::size_t At = Offset + 6;
    Node.Key.clear();
    for (;; At += 2) {
        if (At + 2 > NodeEnd) return false;
        const char16_t C = static_cast<char16_t>(Word(Data + At));
        if (C == 0) break;
        Node.Key += C;
    }
    Node.Value = Aligned(At + 2);
    // A text value counts its length in characters; the binary ones here in bytes.
    const bool Text = Word(Data + Offset + 4) == 1;
    Node.Children = Aligned(Node.Value + Node.ValueLength * (Text ? 2 : 1));
    return Node.Value + Node.ValueLength <= NodeEnd;
}

}  // namespace

Vcl::TProblem ReadModuleVersion(const unsigned char* Data, std::size_t Size, Vcl::TVersionInfo& Info) {
    TNode Root;
    if (!ReadNode(Data, 0, Size, Root) || Root.Key != u"VS_VERSION_INFO" || Root.ValueLength < 52)
        return "not a version block";
    const unsigned char* Fixed = Data + Root.Value;
    if (Dword(Fixed) != 0xFEEF04BDu) return "no fixed file information";
    for (int Part = 0; Part < 2; ++Part) {
        const std::uint32_t FileParts = Dword(Fixed + 8 + 4 * Part), ProductParts = Dword(Fixed + 16 + 4 * Part);
        Info.FileVersion[2 * Part] = static_cast<std::uint16_t>(FileParts >> 16);
        Info.FileVersion[2 * Part + 1] = static_cast<std::uint16_t>(FileParts);
        Info.ProductVersion[2 * Part] = static_cast<std::uint16_t>(ProductParts >> 16);
        Info.ProductVersion[2 * Part + 1] = static_cast<std::uint16_t>(ProductParts);
    }
    const std::size_t RootEnd = Root.Length;
    for (std::size_t At = Root.Children; At < RootEnd;) {
        TNode Child;
        if (!ReadNode(Data, At, RootEnd, Child)) return "a damaged child of the version block";
        if (Child.Key == u"VarFileInfo") {
            for (std::size_t Var = Child.Children; Var < At + Child.Length;) {
                TNode Value;
                if (!ReadNode(Data, Var, At + Child.Length, Value)) return "a damaged value under VarFileInfo";
                if (Value.Key == u"Translation" && Value.ValueLength >= 4) {
                    Info.Language = Word(Data + Value.Value);
                    Info.CodePage = Word(Data + Value.Value + 2);
                    return {};
                }
                Var = Aligned(Var + Value.Length);
            }
        }
        At = Aligned(At + Child.Length);
    }
    return "no Translation under VarFileInfo";
}
