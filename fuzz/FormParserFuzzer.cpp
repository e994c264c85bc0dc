// The parser of form descriptions: it either gives a tree within the
// reader's limits or raises TParseError with a line and a reason.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.hpp"
#include "formreader/FormParser.hpp"

using namespace Vcl::FormReader;

namespace {

// Checks a node and those below it; returns how many objects there are.
std::size_t Check(const TObjectNode& Node, int Depth, int LastLine) {
    FUZZ_CHECK(Depth <= TLimits::MaxDepth);
    FUZZ_CHECK(!Node.Name.empty() && !Node.ClassName.empty());
    FUZZ_CHECK(Node.Line >= LastLine);
    int Line = Node.Line;
    for (const TPropertyNode& Property : Node.Properties) {
        FUZZ_CHECK(!Property.Name.empty() && Property.Line >= Line);
        Line = Property.Line;
        const TValue& V = Property.Value;
        if (V.Kind == TValue::vkString) FUZZ_CHECK(V.Text.size() <= TLimits::MaxString);
        if (V.Kind == TValue::vkSet) FUZZ_CHECK(V.Items.size() <= TLimits::MaxSetItems);
        if (V.Kind == TValue::vkList) {
            FUZZ_CHECK(V.List.size() <= TLimits::MaxListItems);
            for (const TValue& Item : V.List) FUZZ_CHECK(Item.Kind != TValue::vkList);
        }
        FUZZ_CHECK(DescribeKind(V.Kind)[0] != '\0');
    }
    std::size_t Objects = 1;
    for (const auto& Child : Node.Children) {
        FUZZ_CHECK(Child != nullptr);
        Objects += Check(*Child, Depth + 1, Line);
        Line = Child->Line;
    }
    return Objects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const auto Root = ParseForm(Data, Size);
        FUZZ_CHECK(Root != nullptr);
        FUZZ_CHECK(Check(*Root, 1, 1) <= TLimits::MaxObjects);
    } catch (const TParseError& E) {
        FUZZ_CHECK(E.Line >= 0 && E.what()[0] != '\0');
    }
    return 0;
}
