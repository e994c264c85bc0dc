// The reader of resource sections: a section it takes has entries that lie
// inside it, with valid names, each found by its type and name, and written
// out again it reads back to the same entries. A section it refuses leaves
// no entries and a reason.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "resources/ResourceDirectory.hpp"

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::vector<TResourceEntry> Entries;
    if (ReadResourceDirectory(Data, Size, Entries)) {
        FUZZ_CHECK(Entries.empty());
        return 0;
    }
    std::vector<TResourceInput> Inputs;
    for (const TResourceEntry& E : Entries) {
        FUZZ_CHECK(E.Data >= Data && E.Size <= Size && static_cast<std::size_t>(E.Data - Data) <= Size - E.Size);
        FUZZ_CHECK(!E.Name.empty() && E.Name.size() <= 255);
        FUZZ_CHECK(std::none_of(E.Name.begin(), E.Name.end(), [](char C) { return C >= 'a' && C <= 'z'; }));
        FUZZ_CHECK(FindResourceEntry(Entries, E.Type, E.Name) == &E);
        Inputs.push_back({E.Type, E.Name, std::vector<unsigned char>(E.Data, E.Data + E.Size)});
    }
    const std::vector<unsigned char> Written = WriteResourceDirectory(Inputs);
    std::vector<TResourceEntry> Again;
    FUZZ_CHECK(!ReadResourceDirectory(Written.data(), Written.size(), Again));
    FUZZ_CHECK(Again.size() == Entries.size());
    for (std::size_t I = 0; I < Again.size(); ++I) {
        FUZZ_CHECK(Again[I].Type == Entries[I].Type && Again[I].Name == Entries[I].Name);
        FUZZ_CHECK(Again[I].Size == Entries[I].Size &&
                   std::equal(Again[I].Data, Again[I].Data + Again[I].Size, Entries[I].Data));
    }
    return 0;
}
