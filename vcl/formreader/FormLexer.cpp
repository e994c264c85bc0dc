/*
 * Cuts the bytes of a form description into tokens, one for each call of Next. Next skips blanks,
 * then lets the first byte choose the reader for a name, number, string or binary block, or takes
 * a single symbol itself. The readers share Pos, which moves forward only, and Line, which counts
 * the line breaks passed. Bad input ends in a TParseError, so a token that is returned is
 * complete. At the end of the data, each further call gives an End token.
 */
#include "FormLexer.hpp"

#include <charconv>
#include <cstdio>

#include "text/Cp1251.hpp"

namespace Vcl::FormReader {

namespace {

bool IsLetter(unsigned char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(unsigned char C) { return IsDigit(C) || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); }
// Expects a digit that IsHexDigit has accepted. Setting bit 0x20 turns a capital into its small
// letter, so 'B' becomes 'b' and gives 11.
int HexValue(unsigned char C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }

std::string ByteText(unsigned char C) {
    char Buffer[32];
    // Blanks, control bytes and those from 0x7F up are shown by number, as they could be invisible
    // or garbled in a message.
    if (C >= 0x21 && C < 0x7F)
        std::snprintf(Buffer, sizeof Buffer, "unexpected character '%c'", C);
    else
        std::snprintf(Buffer, sizeof Buffer, "unexpected byte 0x%02X", C);
    return Buffer;
}

}  // namespace

std::string Decimal(long long Value) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%lld", Value);
    return Buffer;
}

// Null data counts as size 0, so AtEnd holds from the start and no byte is read. The member is
// written this->Size because the parameter of the same name hides it.
TLexer::TLexer(const unsigned char* Data, std::size_t Size) : Data(Data), Size(Data ? Size : 0) {
    // A byte order mark, as text editors may leave one.
    if (this->Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) Pos = 3;
}

void TLexer::Fail(const std::string& What) const { throw TParseError(Line, What); }

void TLexer::SkipBlanks() {
    while (!AtEnd()) {
        const unsigned char C = Data[Pos];
        if (C == '\n') {
            ++Line;
        } else if (C == '\r') {
            // A CR followed by LF is not counted here, since the LF counts on the next round. A CR
            // alone is a line break of its own.
            if (Peek(1) != '\n') ++Line;
        } else if (C != ' ' && C != '\t' && C != '\f' && C != '\v') {
            return;
        }
        ++Pos;
    }
}

TToken TLexer::Next() {
    SkipBlanks();
    TToken Token;
    // Taken after the blanks are skipped, so the token carries the line it starts on, not the line
    // where the previous one ended.
    Token.Line = Line;
    if (AtEnd()) return Token;
    const unsigned char C = Data[Pos];
    if (IsLetter(C)) return Name();
    if (IsDigit(C) || C == '$') return Number();
    if (C == '\'' || C == '#') return Text();
    if (C == '{') return Bytes();
    switch (C) {
    case '=':
    case ':':
    case '.':
    case ',':
    case '+':
    case '-':
    case '[':
    case ']':
    case '(':
    case ')':
    case '<':
    case '>':
        ++Pos;
        Token.Kind = TTokenKind::Symbol;
        Token.Symbol = static_cast<char>(C);
        return Token;
    default: Fail(ByteText(C));
    }
}

TToken TLexer::Name() {
    TToken Token;
    Token.Kind = TTokenKind::Ident;
    Token.Line = Line;
    const std::size_t Start = Pos;
    while (!AtEnd() && (IsLetter(Data[Pos]) || IsDigit(Data[Pos]))) ++Pos;
    if (Pos - Start > TLimits::MaxIdent) Fail("a name longer than " + Decimal(TLimits::MaxIdent) + " characters");
    Token.Text.assign(reinterpret_cast<const char*>(Data + Start), Pos - Start);
    return Token;
}

TToken TLexer::Number() {
    TToken Token;
    Token.Line = Line;
    Token.Kind = TTokenKind::Integer;
    if (Data[Pos] == '$') {
        ++Pos;
        Token.Hex = true;
        const std::size_t Start = Pos;
        unsigned long long Value = 0;
        while (!AtEnd() && IsHexDigit(Data[Pos])) {
            // Sixteen digits fill the 64 bits of Value, so a seventeenth would push the first ones
            // out. Leading zeros count as digits too.
            if (Pos - Start >= 16) Fail("a hexadecimal number of more than 16 digits");
            Value = Value * 16 + static_cast<unsigned>(HexValue(Data[Pos]));
            ++Pos;
        }
        if (Pos == Start) Fail("'$' without hexadecimal digits");
        // Sixteen digits can still exceed the signed range: $7FFFFFFFFFFFFFFF passes,
        // $8000000000000000 does not. This keeps Integer from turning negative in the cast.
        if (Value > 0x7FFFFFFFFFFFFFFFull) Fail("a number too large");
        Token.Integer = static_cast<long long>(Value);
    } else {
        const std::size_t Start = Pos;
        while (!AtEnd() && IsDigit(Data[Pos])) ++Pos;
        bool IsFloat = false;
        // The point belongs to the number only when a digit follows. "12.5" is one Float, while
        // "12." gives the Integer 12 and leaves '.' as the next symbol.
        if (Peek() == '.' && IsDigit(Peek(1))) {
            IsFloat = true;
            Pos += 1;
            while (!AtEnd() && IsDigit(Data[Pos])) ++Pos;
        }
        // An exponent needs a digit right after the 'e' or after its sign; otherwise the 'e' stays
        // unread and the check at the end rejects it. The step of 2 passes the 'e' and the sign or
        // first digit, so "1e-5" goes on at the 5.
        if ((Peek() | 0x20) == 'e' && (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
            IsFloat = true;
            Pos += 2;
            while (!AtEnd() && IsDigit(Data[Pos])) ++Pos;
        }
        if (Pos - Start > 64) Fail("a number of more than 64 characters");
        const char* First = reinterpret_cast<const char*>(Data + Start);
        const char* Last = reinterpret_cast<const char*>(Data + Pos);
        if (IsFloat) {
            Token.Kind = TTokenKind::Float;
            const auto Result = std::from_chars(First, Last, Token.Float);
            // from_chars must both succeed and use up the whole span, so a number is never cut
            // short in silence.
            if (Result.ec != std::errc() || Result.ptr != Last) Fail("a number out of range");
        } else {
            const auto Result = std::from_chars(First, Last, Token.Integer);
            if (Result.ec != std::errc() || Result.ptr != Last) Fail("a number too large");
        }
    }
    // Covers both notations: "12px" and "$1G" fail here instead of falling apart into a number and
    // a name.
    if (!AtEnd() && (IsLetter(Data[Pos]) || IsDigit(Data[Pos]))) Fail("a number run together with a name");
    return Token;
}

TToken TLexer::Text() {
    TToken Token;
    Token.Kind = TTokenKind::String;
    Token.Line = Line;
    // The size is tested before the byte is added, so a string of exactly MaxString bytes still
    // passes.
    const auto Add = [&](char Byte) {
        if (Token.Text.size() >= TLimits::MaxString)
            Fail("a string longer than " + Decimal(TLimits::MaxString) + " bytes");
        Token.Text += Byte;
    };
    // Each round takes one quoted part or one character code, and anything else ends the token, a
    // blank included. 'One'#13#10'Two' is therefore a single token of 8 bytes, while 'One' 'Two'
    // is two tokens.
    for (;;) {
        if (Peek() == '\'' && !AtEnd()) {
            ++Pos;
            for (;;) {
                if (AtEnd() || Data[Pos] == '\n' || Data[Pos] == '\r') Fail("a string without its closing quote");
                const unsigned char C = Data[Pos++];
                if (C == '\'') {
                    // A quote directly after a quote stands for one quote in the text: 'it''s'
                    // gives it's. Any other byte after it means that the part is closed.
                    if (Peek() == '\'' && !AtEnd()) {
                        ++Pos;
                        Add('\'');
                        continue;
                    }
                    break;
                }
                if (C == 0) Fail("a zero byte inside a string: write it as #0");
                Add(static_cast<char>(C));
            }
        } else if (Peek() == '#' && !AtEnd()) {
            ++Pos;
            unsigned long Code = 0;
            std::size_t Digits = 0;
            if (Peek() == '$' && !AtEnd()) {
                ++Pos;
                while (!AtEnd() && IsHexDigit(Data[Pos])) {
                    Code = Code * 16 + static_cast<unsigned>(HexValue(Data[Pos++]));
                    // The digit limits stop the loop long before Code could overflow. Whether the
                    // value is a code point is tested below.
                    if (++Digits > 6) Fail("a character code out of range");
                }
            } else {
                while (!AtEnd() && IsDigit(Data[Pos])) {
                    Code = Code * 10 + static_cast<unsigned>(Data[Pos++] - '0');
                    if (++Digits > 7) Fail("a character code out of range");
                }
            }
            if (Digits == 0) Fail("'#' without a character code");
            // Codes up to 255 are bytes of code page 1251 as they stand and are not converted.
            // Larger ones are: #1040 is U+0410, which becomes the byte 0xC0.
            if (Code <= 255) {
                Add(static_cast<char>(Code));
            } else {
                if (Code > 0x10FFFF) Fail("character code #" + Decimal(Code) + " is no Unicode code point");
                const int Byte = Vcl::UnicodeToCp1251(static_cast<char32_t>(Code));
                if (Byte < 0)
                    Fail("character #" + Decimal(Code) + " (U+" + [&] {
                        char Hex[16];
                        std::snprintf(Hex, sizeof Hex, "%04lX", Code);
                        return std::string(Hex);
                    }() + ") has no place in code page 1251");
                Add(static_cast<char>(Byte));
            }
        } else {
            break;
        }
    }
    return Token;
}

TToken TLexer::Bytes() {
    TToken Token;
    Token.Kind = TTokenKind::Binary;
    Token.Line = Line;
    ++Pos;  // '{'
    // High holds the first digit of a pair, or -1 between pairs. In {4D}, the 4 is kept and the D
    // completes 4 * 16 + 13 = 77. Blanks and line breaks leave High alone, so a pair may be split
    // across lines.
    int High = -1;
    for (;;) {
        if (AtEnd()) Fail("binary data without its closing '}'");
        const unsigned char C = Data[Pos++];
        if (C == '}') break;
        if (C == '\n') {
            ++Line;
            continue;
        }
        if (C == '\r') {
            if (Peek() != '\n') ++Line;
            continue;
        }
        if (C == ' ' || C == '\t') continue;
        if (!IsHexDigit(C)) Fail("binary data with " + ByteText(C));
        if (High < 0) {
            High = HexValue(C);
        } else {
            Token.Text += static_cast<char>(High * 16 + HexValue(C));
            High = -1;
        }
    }
    if (High >= 0) Fail("binary data with an odd number of hexadecimal digits");
    return Token;
}

std::string TLexer::Describe(const TToken& Token) {
    switch (Token.Kind) {
    case TTokenKind::End: return "the end of the description";
    case TTokenKind::Ident: return "'" + Token.Text + "'";
    case TTokenKind::Integer: return "the number " + Decimal(Token.Integer);
    case TTokenKind::Float: return "a floating-point number";
    case TTokenKind::String: return "a string";
    case TTokenKind::Binary: return "binary data";
    case TTokenKind::Symbol: return std::string("'") + Token.Symbol + "'";
    }
    return "?";
}

}  // namespace Vcl::FormReader
