// The tokens of a form description (docs/form-descriptions.md). This part and
// the parser use the standard library only, so that a test or a fuzzer can
// build them on their own.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Vcl::FormReader {

// Bounds that keep the reader's work and memory in proportion to its input,
// whatever bytes it is given.
struct TLimits {
    static constexpr std::size_t MaxInput = 1u << 20;  // bytes of a description
    static constexpr int MaxDepth = 32;                // levels of nested objects
    static constexpr std::size_t MaxIdent = 255;       // characters of a name
    static constexpr std::size_t MaxString = 65536;    // bytes of a string value
    static constexpr std::size_t MaxObjects = 10000;   // objects in a description
    static constexpr std::size_t MaxSetItems = 64;
    static constexpr std::size_t MaxListItems = 10000;
};

// What is wrong, and on which line (1-based; 0 for the description as a whole).
class TParseError : public std::runtime_error {
public:
    TParseError(int Line, const std::string& What) : std::runtime_error(What), Line(Line) {}
    int Line;
};

// A number in decimal, for messages.
std::string Decimal(long long Value);

enum class TTokenKind { End, Ident, Integer, Float, String, Binary, Symbol };

struct TToken {
    TTokenKind Kind = TTokenKind::End;
    int Line = 1;
    std::string Text;       // an identifier, a string's bytes (code page 1251), binary data
    long long Integer = 0;  // never negative: a sign is a token of its own
    bool Hex = false;       // written as $hex
    double Float = 0;
    char Symbol = 0;  // = : . , + - [ ] ( ) < >
};

// A string value is one token: quoted parts ('' for a quote) and character
// codes (#13, #$0D) written next to each other. A code above 255 is a Unicode
// code point, taken in code page 1251.
class TLexer {
public:
    TLexer(const unsigned char* Data, std::size_t Size);
    TToken Next();
    // What a token is, for messages.
    static std::string Describe(const TToken& Token);

private:
    [[noreturn]] void Fail(const std::string& What) const;
    void SkipBlanks();
    TToken Number();
    TToken Name();
    TToken Text();
    TToken Bytes();
    bool AtEnd() const noexcept { return Pos >= Size; }
    unsigned char Peek(std::size_t Ahead = 0) const noexcept { return Pos + Ahead < Size ? Data[Pos + Ahead] : 0; }
    const unsigned char* Data;
    std::size_t Size;
    std::size_t Pos = 0;
    int Line = 1;
};

}  // namespace Vcl::FormReader
