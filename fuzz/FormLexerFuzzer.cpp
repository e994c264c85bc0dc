// The lexer of form descriptions on its own, token after token to the end or
// to the first error: it reads nothing outside its input, every token is
// within its limits, and lines only grow.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.hpp"
#include "formreader/FormLexer.hpp"

using namespace Vcl::FormReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TLexer Lexer(Data, Size);
    int Line = 1;
    try {
        // Every token takes a byte at least, so the end comes within Size + 1 tokens.
        for (std::size_t Count = 0;; ++Count) {
            FUZZ_CHECK(Count <= Size);
            const TToken Token = Lexer.Next();
            FUZZ_CHECK(Token.Line >= Line);
            Line = Token.Line;
            if (Token.Kind == TTokenKind::End) break;
            FUZZ_CHECK(Token.Integer >= 0);
            if (Token.Kind == TTokenKind::Ident)
                FUZZ_CHECK(!Token.Text.empty() && Token.Text.size() <= TLimits::MaxIdent);
            if (Token.Kind == TTokenKind::String) FUZZ_CHECK(Token.Text.size() <= TLimits::MaxString);
            if (Token.Kind == TTokenKind::Binary) FUZZ_CHECK(Token.Text.size() <= Size / 2);
            FUZZ_CHECK(!TLexer::Describe(Token).empty());
        }
    } catch (const TParseError& E) {
        FUZZ_CHECK(E.Line >= Line && E.what()[0] != '\0');
    }
    return 0;
}
