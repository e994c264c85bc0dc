// The tree of a form description, and the parser that builds it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FormLexer.hpp"

namespace Vcl::FormReader {

struct TValue {
    enum TKind { vkInteger, vkFloat, vkString, vkIdent, vkSet, vkList, vkBinary };
    TKind Kind = vkInteger;
    int Line = 0;
    long long Integer = 0;
    bool Hex = false;
    double Float = 0;
    std::string Text;                // string bytes, identifier, binary bytes
    std::vector<std::string> Items;  // the identifiers of a set
    std::vector<TValue> List;        // the values of a list, none of them a list
};

struct TPropertyNode {
    std::string Name;  // as written, dotted: "Font.Height"
    int Line = 0;
    TValue Value;
};

struct TObjectNode {
    std::string Name;
    std::string ClassName;
    int Line = 0;
    std::vector<TPropertyNode> Properties;
    std::vector<std::unique_ptr<TObjectNode>> Children;
};

// Parses a whole description: one root object and nothing after it. Throws
// TParseError; never reads outside Data, and its depth of recursion is
// bounded by TLimits::MaxDepth.
std::unique_ptr<TObjectNode> ParseForm(const unsigned char* Data, std::size_t Size);

// The kind of a value, for messages ("an integer").
const char* DescribeKind(TValue::TKind Kind);

}  // namespace Vcl::FormReader
