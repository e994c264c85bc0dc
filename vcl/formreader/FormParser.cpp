/*
 * Builds a tree of objects, properties and values from the text of a form by recursive descent.
 * ParseForm turns away input that is too large or binary, then TParser reads with one token of
 * lookahead: Object calls itself for nested objects and Property for the lines before them, and
 * Property calls Value. Each method starts with Current on its first token and leaves it on the
 * first token after its part. The first error throws TParseError, and the unique_ptr owners free
 * the half-built tree.
 */
#include "FormParser.hpp"

#include <cstring>

namespace Vcl::FormReader {

namespace {

// Keyword must be given in small letters, as only the token's side is folded: "OBJECT" and
// "Object" both match "object". The equal lengths checked first keep the loop inside both strings.
bool IsKeyword(const TToken& Token, const char* Keyword) {
    if (Token.Kind != TTokenKind::Ident || Token.Text.size() != std::strlen(Keyword)) return false;
    for (std::size_t I = 0; I < Token.Text.size(); ++I)
        if ((Token.Text[I] | 0x20) != Keyword[I]) return false;
    return true;
}

bool IsSymbol(const TToken& Token, char Symbol) { return Token.Kind == TTokenKind::Symbol && Token.Symbol == Symbol; }

class TParser {
public:
    // The first token is read here, so Current is valid before Form runs. Bad bytes at the start
    // therefore already throw from the constructor.
    TParser(const unsigned char* Data, std::size_t Size) : Lexer(Data, Size) { Current = Lexer.Next(); }

    std::unique_ptr<TObjectNode> Form() {
        if (Current.Kind == TTokenKind::End) Fail("the description is empty");
        auto Root = Object(1);
        if (Current.Kind != TTokenKind::End)
            Fail("text after the end of the root object: " + TLexer::Describe(Current));
        return Root;
    }

private:
    // Reports the line of the token that did not fit, which may lie below the line where something
    // was left out.
    [[noreturn]] void Fail(const std::string& What) const { throw TParseError(Current.Line, What); }
    void Advance() { Current = Lexer.Next(); }
    std::string Identifier(const char* What) {
        if (Current.Kind != TTokenKind::Ident)
            Fail(std::string("expected ") + What + ", found " + TLexer::Describe(Current));
        // The text has to be moved out before Advance, which overwrites Current.
        std::string Text = std::move(Current.Text);
        Advance();
        return Text;
    }
    void Expect(char Symbol, const char* Where) {
        if (!IsSymbol(Current, Symbol))
            Fail(std::string("expected '") + Symbol + "' " + Where + ", found " + TLexer::Describe(Current));
        Advance();
    }

    // The depth is bounded, so is the recursion.
    std::unique_ptr<TObjectNode> Object(int Depth) {
        // The root has depth 1, so 32 levels pass and an object on the 33rd fails. The object
        // count, by contrast, runs over the whole tree.
        if (Depth > TLimits::MaxDepth) Fail("objects nested deeper than " + Decimal(TLimits::MaxDepth) + " levels");
        if (++Objects > TLimits::MaxObjects) Fail("more than " + Decimal(TLimits::MaxObjects) + " objects");
        if (IsKeyword(Current, "inherited") || IsKeyword(Current, "inline"))
            Fail("'" + Current.Text + "' objects (inherited forms and frames) are not supported");
        if (!IsKeyword(Current, "object")) Fail("expected 'object', found " + TLexer::Describe(Current));
        auto Node = std::make_unique<TObjectNode>();
        Node->Line = Current.Line;
        Advance();
        Node->Name = Identifier("the object's name");
        Expect(':', "between the object's name and its class");
        Node->ClassName = Identifier("the object's class");
        if (IsSymbol(Current, '[')) Fail("objects with a creation order ([n]) are not supported");
        for (;;) {
            // Keywords arrive as ordinary names, so they must be tested before a property is
            // tried. Otherwise 'end' would be taken for a property name.
            if (IsKeyword(Current, "end")) {
                Advance();
                return Node;
            }
            // The two unsupported words are passed on as well, so that Object rejects them with
            // its own message at whatever level they appear.
            if (IsKeyword(Current, "object") || IsKeyword(Current, "inherited") || IsKeyword(Current, "inline")) {
                Node->Children.push_back(Object(Depth + 1));
                continue;
            }
            if (Current.Kind != TTokenKind::Ident)
                Fail("expected a property, a nested object or 'end', found " + TLexer::Describe(Current));
            // Once a nested object has been read, only further objects or 'end' may follow.
            if (!Node->Children.empty())
                Fail("property " + Current.Text + " after the nested objects of " + Node->Name);
            Node->Properties.push_back(Property());
        }
    }

    TPropertyNode Property() {
        TPropertyNode Node;
        Node.Line = Current.Line;
        Node.Name = Identifier("a property name");
        while (IsSymbol(Current, '.')) {
            Advance();
            // Tested before a part is added, so the name can pass the bound once: 1020 characters
            // may still grow by a point and 255 more, to 1276. "Font.Name" is kept as one string
            // with its point.
            if (Node.Name.size() > 4 * TLimits::MaxIdent) Fail("a property name of too many parts");
            Node.Name += '.';
            Node.Name += Identifier("a property name after '.'");
        }
        Expect('=', "after the property name");
        Node.Value = Value(true);
        return Node;
    }

    // Reads one value of any kind. ListAllowed is true for a property's own value and false for
    // the values in a list, so Value calls itself at most one level deep.
    TValue Value(bool ListAllowed) {
        TValue V;
        V.Line = Current.Line;
        if (IsSymbol(Current, '-') || IsSymbol(Current, '+')) {
            const bool Negative = Current.Symbol == '-';
            Advance();
            if (Current.Kind == TTokenKind::Integer) {
                V.Kind = TValue::vkInteger;
                // The lexer's integers run from 0 to 9223372036854775807, so the negation cannot
                // overflow. A sign does not clear Hex: -$10 gives -16 with Hex set.
                V.Integer = Negative ? -Current.Integer : Current.Integer;
                V.Hex = Current.Hex;
            } else if (Current.Kind == TTokenKind::Float) {
                V.Kind = TValue::vkFloat;
                V.Float = Negative ? -Current.Float : Current.Float;
            } else {
                Fail("expected a number after the sign, found " + TLexer::Describe(Current));
            }
            Advance();
            return V;
        }
        switch (Current.Kind) {
        case TTokenKind::Integer:
            V.Kind = TValue::vkInteger;
            V.Integer = Current.Integer;
            V.Hex = Current.Hex;
            Advance();
            return V;
        case TTokenKind::Float:
            V.Kind = TValue::vkFloat;
            V.Float = Current.Float;
            Advance();
            return V;
        case TTokenKind::Ident:
            // One of these words here usually means that the value after '=' is missing. Taking it
            // as an identifier would swallow the word and move the error to a later place.
            if (IsKeyword(Current, "end") || IsKeyword(Current, "object"))
                Fail("expected a value, found " + TLexer::Describe(Current));
            V.Kind = TValue::vkIdent;
            V.Text = std::move(Current.Text);
            Advance();
            return V;
        case TTokenKind::Binary:
            V.Kind = TValue::vkBinary;
            V.Text = std::move(Current.Text);
            Advance();
            return V;
        case TTokenKind::String:
            V.Kind = TValue::vkString;
            V.Text = std::move(Current.Text);
            Advance();
            // The lexer ends a string at a blank, so a long text spread over several lines is
            // joined here by '+'. The limit applies to the joined text, not just to each piece.
            while (IsSymbol(Current, '+')) {
                Advance();
                if (Current.Kind != TTokenKind::String)
                    Fail("expected a string after '+', found " + TLexer::Describe(Current));
                if (V.Text.size() + Current.Text.size() > TLimits::MaxString)
                    Fail("a string longer than " + Decimal(TLimits::MaxString) + " bytes");
                V.Text += Current.Text;
                Advance();
            }
            return V;
        case TTokenKind::Symbol: break;
        case TTokenKind::End: Fail("expected a value, found the end of the description");
        }
        if (IsSymbol(Current, '[')) {
            V.Kind = TValue::vkSet;
            Advance();
            // "[]" is a valid empty set. After a comma another name is required, so "[a,]" fails
            // in Identifier.
            if (!IsSymbol(Current, ']')) {
                for (;;) {
                    if (V.Items.size() >= TLimits::MaxSetItems)
                        Fail("a set of more than " + Decimal(TLimits::MaxSetItems) + " elements");
                    V.Items.push_back(Identifier("a set element"));
                    if (IsSymbol(Current, ']')) break;
                    Expect(',', "between set elements");
                }
            }
            Advance();
            return V;
        }
        if (IsSymbol(Current, '(')) {
            if (!ListAllowed) Fail("a list inside a list");
            V.Kind = TValue::vkList;
            Advance();
            // List values follow each other without commas: (1 2 3) gives three. If the ')' is
            // missing, the loop still ends, because Value fails on the End token.
            while (!IsSymbol(Current, ')')) {
                if (V.List.size() >= TLimits::MaxListItems)
                    Fail("a list of more than " + Decimal(TLimits::MaxListItems) + " values");
                V.List.push_back(Value(false));
            }
            Advance();
            return V;
        }
        if (IsSymbol(Current, '<')) Fail("collections (<...>) are not supported");
        Fail("expected a value, found " + TLexer::Describe(Current));
    }

    TLexer Lexer;
    TToken Current;
    std::size_t Objects = 0;
};

}  // namespace

std::unique_ptr<TObjectNode> ParseForm(const unsigned char* Data, std::size_t Size) {
    if (Size > TLimits::MaxInput)
        throw TParseError(0, "the description has " + Decimal(Size) + " bytes, more than the " +
                                 Decimal(TLimits::MaxInput) + " allowed");
    // Without this test the four letters would be read as the start of a name, and the message
    // would only complain that 'object' was expected.
    if (Size >= 4 && Data && std::memcmp(Data, "TPF0", 4) == 0)
        throw TParseError(0, "a binary form description (TPF0): only the text form is read");
    TParser Parser(Data, Size);
    return Parser.Form();
}

const char* DescribeKind(TValue::TKind Kind) {
    switch (Kind) {
    case TValue::vkInteger: return "an integer";
    case TValue::vkFloat: return "a floating-point number";
    case TValue::vkString: return "a string";
    case TValue::vkIdent: return "an identifier";
    case TValue::vkSet: return "a set";
    case TValue::vkList: return "a list";
    case TValue::vkBinary: return "binary data";
    }
    // Reached only if Kind holds a number outside the cases above.
    return "a value";
}

}  // namespace Vcl::FormReader
