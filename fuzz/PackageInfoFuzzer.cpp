// The reader of PACKAGEINFO: what it takes, written out again, is the same
// bytes (the layout leaves no room for two spellings); what it refuses
// leaves an empty record and a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "resources/PackageInfo.hpp"

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TPackageInfo Info;
    if (ReadPackageInfo(Data, Size, Info)) {
        FUZZ_CHECK(Info.Flags == 0 && Info.Requires.empty() && Info.Contains.empty());
        return 0;
    }
    FUZZ_CHECK(WritePackageInfo(Info) == std::vector<unsigned char>(Data, Data + Size));
    return 0;
}
