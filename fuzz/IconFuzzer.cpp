// The reader of icons: an image it takes has a size the format allows and a
// pixel for every place; if it has at most 16 colours, the writer's icon of
// it reads back to the same pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "resources/IconImage.hpp"

using namespace Vcl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TIconImage Image;
    if (ReadIcon(Data, Size, Image)) {
        FUZZ_CHECK(Image.Pixels.empty());
        return 0;
    }
    FUZZ_CHECK(Image.Width >= 1 && Image.Width <= 256 && Image.Height >= 1 && Image.Height <= 256);
    FUZZ_CHECK(Image.Pixels.size() == static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height));
    std::set<std::uint32_t> Colours;
    for (const std::uint32_t Pixel : Image.Pixels) {
        FUZZ_CHECK(Pixel == 0 || (Pixel >> 24) != 0);  // transparent pixels are 0
        if (Pixel >> 24 == 0xFF) Colours.insert(Pixel);
    }
    // The writer keeps opaque pixels only; translucent ones have no place in it.
    const bool Writable =
        Colours.size() <= 16 && std::all_of(Image.Pixels.begin(), Image.Pixels.end(),
                                            [](std::uint32_t P) { return P == 0 || P >> 24 == 0xFF; });
    if (!Writable) return 0;
    const std::vector<unsigned char> Written = WriteIcon(Image);
    TIconImage Again;
    FUZZ_CHECK(!ReadIcon(Written.data(), Written.size(), Again));
    FUZZ_CHECK(Again.Width == Image.Width && Again.Height == Image.Height && Again.Pixels == Image.Pixels);
    return 0;
}
