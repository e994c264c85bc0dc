// The reader of version records: what it takes, written out again, is the
// same 28 bytes; what it refuses comes with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "resources/VersionInfo.hpp"

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TVersionInfo Info;
    if (ReadVersionInfo(Data, Size, Info)) return 0;
    FUZZ_CHECK(Size == 28);
    FUZZ_CHECK(WriteVersionInfo(Info) == std::vector<unsigned char>(Data, Data + Size));
    return 0;
}
