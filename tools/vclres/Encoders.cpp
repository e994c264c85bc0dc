/*
 * Turns the resources that need more than a byte copy into their binary form: text into UTF-16, an
 * XPM drawing into an icon, and a JSON object into a version record. The entry points check their
 * input completely before they return anything; the icon and version encoders then fill a plain
 * structure and leave the byte layout to WriteIcon and WriteVersionInfo. The helpers in the
 * unnamed namespace each parse one small piece and end in an exception when it is malformed, so a
 * caller gets a whole result or none. Calls share nothing but constant tables and can come in any
 * order.
 */
#include "Encoders.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "resources/IconImage.hpp"
#include "resources/VersionInfo.hpp"

namespace Vcl::Tools {

namespace {

using Bytes = std::vector<unsigned char>;

// Being noreturn, it may stand as the last statement of a function that returns a value, as in
// SixteenBits. vclres catches the exception and puts the resource's name before the message.
[[noreturn]] void Refuse(const std::string& Why) { throw std::invalid_argument(Why); }

// The string literals of an XPM file in order, without comments and with
// their escapes resolved.
std::vector<std::string> XpmStrings(const std::string& Text) {
    const std::size_t Start = Text.find_first_not_of(" \t\r\n");
    // The npos test has to come first, because compare throws out_of_range for a position past the
    // end.
    if (Start == std::string::npos || Text.compare(Start, 9, "/* XPM */") != 0)
        Refuse("not an XPM image: it does not begin with /* XPM */");
    std::vector<std::string> Strings;
    for (std::size_t I = Start; I < Text.size();) {
        if (Text.compare(I, 2, "/*") == 0) {
            const std::size_t End = Text.find("*/", I + 2);
            if (End == std::string::npos) Refuse("the XPM image ends inside a comment");
            I = End + 2;
        } else if (Text.compare(I, 2, "//") == 0) {
            // Without a final newline find returns npos, which min turns into the end of the text.
            I = std::min(Text.find('\n', I), Text.size());
        } else if (Text[I] == '"') {
            std::string Value;
            for (++I;; ++I) {
                if (I >= Text.size() || Text[I] == '\n') Refuse("the XPM image has an unterminated string");
                if (Text[I] == '"') break;
                // The backslash is dropped and the character after it taken as it stands, so an
                // escaped quote does not end the string.
                if (Text[I] == '\\' && ++I >= Text.size()) Refuse("the XPM image has an unterminated string");
                Value.push_back(Text[I]);
            }
            // Steps over the closing quote, which would otherwise open another string.
            ++I;
            Strings.push_back(std::move(Value));
        } else {
            ++I;
        }
    }
    return Strings;
}

int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// #RGB, #RRGGBB or #RRRRGGGGBBBB as 0xFFRRGGBB.
bool ParseHexColour(const std::string& Value, std::uint32_t& Colour) {
    // Colour is left untouched whenever the result is false.
    if (Value.empty() || Value[0] != '#') return false;
    const std::size_t Digits = Value.size() - 1;
    if (Digits != 3 && Digits != 6 && Digits != 12) return false;
    // With every digit checked here, HexDigit cannot return -1 in the loop below.
    if (!std::all_of(Value.begin() + 1, Value.end(), [](char C) { return HexDigit(C) >= 0; })) return false;
    const std::size_t PerChannel = Digits / 3;
    // Full opacity keeps black, 0xFF000000, distinct from the 0 that stands for None.
    Colour = 0xFF000000u;
    for (std::size_t Channel = 0; Channel < 3; ++Channel) {
        const char* P = Value.data() + 1 + Channel * PerChannel;
        // A single digit is doubled, since 17 * 15 = 255: #F80 gives 255, 136 and 0, so
        // 0xFFFF8800. Of four digits the first two count, the high byte: #FFFF80000000 gives
        // 0xFFFF8000.
        const int Level = PerChannel == 1 ? HexDigit(P[0]) * 17 : HexDigit(P[0]) * 16 + HexDigit(P[1]);
        Colour |= static_cast<std::uint32_t>(Level) << (16 - 8 * Channel);
    }
    return true;
}

bool EqualsIgnoringCase(const std::string& A, const char* B) {
    const std::string_view Other(B);
    // The sizes are compared first, because equal reads as many characters from Other as A has.
    // The casts are needed because tolower is undefined for negative values.
    return A.size() == Other.size() && std::equal(A.begin(), A.end(), Other.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
           });
}

// The colour of one line of the colour table. A line gives a value for each
// kind of display; an icon takes the one for colour displays, "c".
std::uint32_t XpmColour(const std::string& Key, const std::string& Definition) {
    // The kinds other than "c" are recognized so that their words do not run into the colour's
    // value.
    static const std::set<std::string> Contexts = {"c", "m", "g", "g4", "s"};
    std::map<std::string, std::string> Values;
    std::string Context;
    std::istringstream Words(Definition);
    for (std::string Word; Words >> Word;) {
        // Colour names may be several words long: a context follows a value.
        if (Contexts.count(Word) && (Context.empty() || !Values[Context].empty())) {
            Context = Word;
            Values[Context].clear();
        } else if (Context.empty()) {
            Refuse("the XPM colour \"" + Key + "\" is not given as \"c VALUE\"");
        } else {
            Values[Context] += Values[Context].empty() ? Word : " " + Word;
        }
    }
    const auto Found = Values.find("c");
    if (Found == Values.end() || Found->second.empty())
        Refuse("the XPM colour \"" + Key + "\" has no value for colour displays (c)");
    const std::string& Value = Found->second;
    // Zero marks a transparent pixel. IconFromXpm relies on no opaque colour having this value.
    if (EqualsIgnoringCase(Value, "None")) return 0;
    std::uint32_t Colour = 0;
    if (!ParseHexColour(Value, Colour))
        Refuse("the XPM colour \"" + Key + "\" is \"" + Value + "\"; only #RRGGBB and None are understood");
    return Colour;
}

// Takes the next word of the header, so the calls must follow the header's order. The whole word
// must be a number: "32x" is refused. A number too large for int leaves Value at 0 and is refused
// as well.
int XpmNumber(std::istringstream& Words, const char* What) {
    std::string Word;
    int Value = 0;
    if (!(Words >> Word) ||
        std::from_chars(Word.data(), Word.data() + Word.size(), Value).ptr != Word.data() + Word.size() || Value <= 0)
        Refuse(std::string("the XPM image's header has no valid ") + What);
    return Value;
}

constexpr int IconSide = 32;
// Opaque colours; transparency is not counted among them.
constexpr std::size_t IconColours = 16;

// "1.2.3.4": four decimal numbers of 16 bits.
std::array<std::uint16_t, 4> VersionNumber(const nlohmann::json& Value, const char* Key) {
    const std::string Where = std::string("the version's \"") + Key + "\"";
    if (!Value.is_string()) Refuse(Where + " is not a text such as \"1.0.0.0\"");
    const std::string Text = Value.get<std::string>();
    std::array<std::uint16_t, 4> Parts{};
    const char* P = Text.data();
    const char* End = Text.data() + Text.size();
    // Each round reads one part, preceded by a dot except in the first. "1.2.3" fails in the
    // fourth round for want of a dot, and "1.2.3.4.5" fails after the loop because text is left
    // over.
    for (std::size_t I = 0; I < Parts.size(); ++I) {
        if (I > 0) {
            if (P == End || *P != '.') Refuse(Where + " \"" + Text + "\" does not have four parts such as \"1.0.0.0\"");
            ++P;
        }
        const char* DigitsEnd = std::find_if(P, End, [](char C) { return C < '0' || C > '9'; });
        unsigned Part = 0;
        const auto Parsed = std::from_chars(P, DigitsEnd, Part);
        // The first test catches an empty part as in "1..0.0", the error code a number too large
        // for unsigned, and the last one values such as 65536.
        if (P == DigitsEnd || Parsed.ptr != DigitsEnd || Parsed.ec != std::errc{} || Part > 0xFFFF)
            Refuse(Where + " \"" + Text + "\" has a part that is not a number from 0 to 65535");
        Parts[I] = static_cast<std::uint16_t>(Part);
        P = DigitsEnd;
    }
    if (P != End) Refuse(Where + " \"" + Text + "\" does not have four parts such as \"1.0.0.0\"");
    return Parts;
}

// A number from 0 to 65535; with HexText also a text such as "0x0419".
std::uint16_t SixteenBits(const nlohmann::json& Value, const char* Key, bool HexText) {
    const std::string Where = std::string("the version's \"") + Key + "\" " + Value.dump();
    if (Value.is_number()) {
        // The parser keeps whole numbers in either kind of integer.
        const bool Whole = Value.is_number_unsigned() || (Value.is_number_integer() && Value.get<std::int64_t>() >= 0);
        // Whole is tested first, so that a negative number is never converted to a huge unsigned
        // one. A value written as 5.0 is a floating-point number to the parser and is refused.
        if (!Whole || Value.get<std::uint64_t>() > 0xFFFF) Refuse(Where + " is not a whole number from 0 to 65535");
        return static_cast<std::uint16_t>(Value.get<std::uint64_t>());
    }
    if (!HexText) Refuse(Where + " is not a number");
    if (!Value.is_string()) Refuse(Where + " is neither a number nor a hexadecimal text such as \"0x0419\"");
    const std::string Text = Value.get<std::string>();
    unsigned Number = 0;
    const char* End = Text.data() + Text.size();
    // At least one digit must follow the prefix. The prefix is skipped by hand because from_chars
    // does not accept it: "0x0419" is read from "0419" and gives 1049.
    if (Text.size() > 2 && (Text.compare(0, 2, "0x") == 0 || Text.compare(0, 2, "0X") == 0)) {
        const auto Parsed = std::from_chars(Text.data() + 2, End, Number, 16);
        if (Parsed.ptr == End && Parsed.ec == std::errc{} && Number <= 0xFFFF)
            return static_cast<std::uint16_t>(Number);
    }
    Refuse(Where + " is not a hexadecimal number from 0x0000 to 0xFFFF such as \"0x0419\"");
}

}  // namespace

// Decodes strictly and stops at the first malformed sequence. Empty text gives the two zero bytes
// of the terminator.
std::vector<unsigned char> Utf16Text(const std::string& Utf8) {
    std::vector<unsigned char> Out;
    // Writes one 16-bit unit, low byte first. Unit must not exceed 0xFFFF, which is why larger
    // code points are split below.
    auto Put = [&](char32_t Unit) {
        Out.push_back(static_cast<unsigned char>(Unit & 0xFF));
        Out.push_back(static_cast<unsigned char>(Unit >> 8));
    };
    // The smallest code point that needs each length: shorter forms are overlong.
    constexpr char32_t Smallest[4] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t I = 0; I < Utf8.size();) {
        const auto Lead = static_cast<unsigned char>(Utf8[I]);
        // The number of bytes that follow the lead byte. A continuation byte in the lead's place,
        // or a lead of 0xF8 and above, gives -1.
        const int More = Lead < 0x80             ? 0
                         : (Lead & 0xE0) == 0xC0 ? 1
                         : (Lead & 0xF0) == 0xE0 ? 2
                         : (Lead & 0xF8) == 0xF0 ? 3
                                                 : -1;
        if (More < 0 || I + static_cast<std::size_t>(More) >= Utf8.size())
            throw std::invalid_argument("text is not UTF-8");
        // The lead keeps fewer payload bits the longer the sequence is: the mask is 0x1F, 0x0F or
        // 0x07 for one, two or three further bytes. E2 82 AC starts with 2, then becomes 0x82 and
        // finally 0x20AC.
        char32_t C = More == 0 ? Lead : Lead & (0x3F >> More);
        for (int K = 1; K <= More; ++K) {
            const auto Next = static_cast<unsigned char>(Utf8[I + static_cast<std::size_t>(K)]);
            if ((Next & 0xC0) != 0x80) throw std::invalid_argument("text is not UTF-8");
            C = (C << 6) | (Next & 0x3F);
        }
        // Besides overlong forms, this refuses values beyond Unicode's range and surrogates, which
        // stand for no character by themselves.
        if (C < Smallest[More] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
            throw std::invalid_argument("text is not UTF-8");
        // A zero inside the text would look like its terminator to a reader.
        if (C == 0) throw std::invalid_argument("text contains a zero character");
        I += static_cast<std::size_t>(More) + 1;
        if (C >= 0x10000) {
            // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, which
            // gives the units 0xD83D and 0xDE00.
            C -= 0x10000;
            Put(0xD800 + (C >> 10));
            Put(0xDC00 + (C & 0x3FF));
        } else {
            Put(C);
        }
    }
    Put(0);
    return Out;
}

std::vector<unsigned char> IconFromXpm(const std::vector<unsigned char>& Xpm) {
    // The strings are expected in a fixed order: the header, one line per colour, then one per
    // pixel row. The indexes below depend on that.
    const std::vector<std::string> Strings = XpmStrings(std::string(Xpm.begin(), Xpm.end()));
    if (Strings.empty()) Refuse("the XPM image has no header");
    std::istringstream Header(Strings[0]);
    const int Width = XpmNumber(Header, "width");
    const int Height = XpmNumber(Header, "height");
    const int ColourCount = XpmNumber(Header, "number of colours");
    const int KeyLength = XpmNumber(Header, "number of characters per pixel");
    if (Width != IconSide || Height != IconSide)
        Refuse("the XPM image is " + std::to_string(Width) + " by " + std::to_string(Height) +
               " pixels; an icon is 32 by 32");
    // With the width fixed at 32, this also keeps Width * KeyLength at 128 or less.
    if (KeyLength > 4) Refuse("the XPM image has more than 4 characters per pixel");
    // Added as size_t, since a huge colour count could overflow an int. Once this holds, every
    // index into Strings below is in range.
    if (Strings.size() - 1 < static_cast<std::size_t>(ColourCount) + static_cast<std::size_t>(Height))
        Refuse("the XPM image ends before its last row");

    std::map<std::string, std::uint32_t> Colours;
    for (int I = 1; I <= ColourCount; ++I) {
        const std::string& Line = Strings[static_cast<std::size_t>(I)];
        if (Line.size() < static_cast<std::size_t>(KeyLength)) Refuse("the XPM image has a damaged colour line");
        // The key is cut off by length and not by word, because a space is a valid key character
        // and is often the transparent one.
        const std::string Key = Line.substr(0, static_cast<std::size_t>(KeyLength));
        if (!Colours.emplace(Key, XpmColour(Key, Line.substr(Key.size()))).second)
            Refuse("the XPM colour \"" + Key + "\" is defined twice");
    }

    TIconImage Image;
    Image.Width = Width;
    Image.Height = Height;
    // Counts distinct colours that pixels really use. Two keys of the same colour count once and
    // unused definitions not at all, so the colour table itself may have more than 16 lines.
    std::set<std::uint32_t> Opaque;
    for (int Row = 0; Row < Height; ++Row) {
        const std::string& Line = Strings[static_cast<std::size_t>(1 + ColourCount + Row)];
        // The exact length makes every step below yield a key of full length.
        if (Line.size() != static_cast<std::size_t>(Width * KeyLength))
            Refuse("row " + std::to_string(Row + 1) + " of the XPM image is not 32 pixels long");
        for (std::size_t At = 0; At < Line.size(); At += static_cast<std::size_t>(KeyLength)) {
            const auto Found = Colours.find(Line.substr(At, static_cast<std::size_t>(KeyLength)));
            if (Found == Colours.end())
                Refuse("row " + std::to_string(Row + 1) + " of the XPM image uses the undefined colour \"" +
                       Line.substr(At, static_cast<std::size_t>(KeyLength)) + "\"");
            if (Found->second != 0) Opaque.insert(Found->second);
            Image.Pixels.push_back(Found->second);
        }
    }
    // Cannot go below zero after the earlier check on the number of strings. Further strings are
    // accepted, and ignored, when the header announces extensions with XPMEXT.
    const std::size_t Extra = Strings.size() - 1 - static_cast<std::size_t>(ColourCount + Height);
    if (Extra != 0 && Strings[0].find("XPMEXT") == std::string::npos)
        Refuse("the XPM image has more rows than its height");
    if (Opaque.size() > IconColours)
        Refuse("the XPM image uses " + std::to_string(Opaque.size()) +
               " colours; an icon holds at most 16 besides None");
    return WriteIcon(Image);
}

std::vector<unsigned char> VersionRecord(const nlohmann::json& Given) {
    static const std::set<std::string> Keys = {"file", "product", "language", "codepage"};
    if (!Given.is_object()) Refuse("the version is not an object such as {\"file\": \"1.0.0.0\", ...}");
    // Unknown keys are looked for before missing ones, so a misspelt key is named itself instead
    // of being reported as absent.
    for (const auto& [Key, Value] : Given.items())
        if (!Keys.count(Key)) Refuse("the version has the unknown key \"" + Key + "\"");
    // All four keys are required. This must come before the lookups below, because operator[] on a
    // constant object requires the key to exist.
    for (const auto& Key : Keys)
        if (!Given.contains(Key)) Refuse("the version has no \"" + Key + "\"");
    TVersionInfo Info;
    Info.FileVersion = VersionNumber(Given["file"], "file");
    Info.ProductVersion = VersionNumber(Given["product"], "product");
    // The language may also be a hexadecimal text; the code page must be a number.
    Info.Language = SixteenBits(Given["language"], "language", true);
    Info.CodePage = SixteenBits(Given["codepage"], "codepage", false);
    return WriteVersionInfo(Info);
}

}  // namespace Vcl::Tools
