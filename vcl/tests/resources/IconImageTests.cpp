/*
 * Checks that WriteIcon and ReadIcon agree with each other and with the icon layout, and that
 * damaged input is refused with a reason. Pattern supplies images for the writer; its output is
 * read back, compared at fixed offsets, or damaged by a table of functions before it goes to the
 * reader. HandMadeIcon builds files byte by byte for depths such as 8, 24 and 32 bits. A read
 * reports in two ways: a TProblem that is true and carries text on failure, and an image that must
 * then be empty. The tests share only constants and helpers, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

#include "resources/IconImage.hpp"

namespace {

using TBytes = std::vector<unsigned char>;
using Vcl::TIconImage;

constexpr std::size_t EntryAt = 6;    // the first directory entry
// The 6-byte header and one 16-byte entry end at 22, so offsets built on this hold only for files
// with a single image.
constexpr std::size_t BitmapAt = 22;  // the bitmap of an icon with one image

// Stores the low byte first. at() throws when the field does not fit, so a wrong offset in a test
// fails instead of writing outside the vector.
void PutU16(TBytes& B, std::size_t At, std::uint16_t V) {
    B.at(At) = static_cast<unsigned char>(V);
    B.at(At + 1) = static_cast<unsigned char>(V >> 8);
}

void PutU32(TBytes& B, std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) B.at(At + I) = static_cast<unsigned char>(V >> (8 * I));
}

// The top byte is widened to unsigned before its shift: as a promoted int, a byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t GetU32(const TBytes& B, std::size_t At) {
    return B.at(At) | B.at(At + 1) << 8 | B.at(At + 2) << 16 | static_cast<std::uint32_t>(B.at(At + 3)) << 24;
}

// Pixels are 0xAARRGGBB and all of these are opaque. There are exactly as many colours as a 4-bit
// bitmap can index, so one more distinct opaque colour in Pattern would make the writer throw.
constexpr std::uint32_t Palette16[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                         0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                         0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

// Every colour of the palette, and a transparent frame.
TIconImage Pattern(int Width, int Height) {
    // The top row and the left and right columns are transparent; between those columns the bottom
    // row stays opaque. Both 7 and 3 are odd, so steps along a row or down a column go through all
    // 16 colours before one repeats. For example, pixel (1, 1) takes entry (7 + 3) % 16 = 10,
    // 0xFF00FF00. An image 2 pixels wide is transparent throughout.
    TIconImage Image;
    Image.Width = Width;
    Image.Height = Height;
    // Rows go in from the top, so pixel (X, Y) is at Y * Width + X, the order the reader's result
    // is compared in.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Image.Pixels.push_back(X == 0 || Y == 0 || X == Width - 1 ? 0u : Palette16[(X * 7 + Y * 3) % 16]);
    return Image;
}

Vcl::TProblem Read(const TBytes& Bytes, TIconImage& Image) { return Vcl::ReadIcon(Bytes.data(), Bytes.size(), Image); }

TEST(Icon, RoundTripKeepsColoursAndTransparency) {
    // Widths that need padding of rows of both the colours and the mask.
    for (const auto& [Width, Height] : {std::pair{32, 32}, std::pair{13, 7}, std::pair{3, 40}, std::pair{256, 256}}) {
        // At 4 bits a pixel, a row of 13 takes 7 bytes padded to 8 and its mask 2 bytes padded to
        // 4; a row of 32 takes 16 and 4 with no padding. 256 is the largest side and does not fit
        // the single byte of the directory, where the icon format writes it as 0.
        const TIconImage Image = Pattern(Width, Height);
        TIconImage Back;
        // Comparing the text with "" rather than testing the problem itself makes a failure print
        // the reader's reason.
        ASSERT_EQ(Read(Vcl::WriteIcon(Image), Back).Text(), "") << Width << "x" << Height;
        EXPECT_EQ(Back.Width, Width);
        EXPECT_EQ(Back.Height, Height);
        // Transparent pixels are compared too, so they must come back as exactly 0, with no colour
        // left under the zero alpha.
        EXPECT_EQ(Back.Pixels, Image.Pixels) << Width << "x" << Height;
    }
}

TEST(Icon, WritesOneSixteenColourBitmapOfDoubleHeight) {
    const TBytes Bytes = Vcl::WriteIcon(Pattern(32, 32));
    // Header, 16 palette entries of 4 bytes, 32 colour rows of 16 bytes and 32 mask rows of 4
    // bytes: 40 + 64 + 512 + 128 = 744, which makes a file of 766 bytes.
    const std::size_t Bitmap = 40 + 16 * 4 + 32 * 16 + 32 * 4;
    ASSERT_EQ(Bytes.size(), BitmapAt + Bitmap);
    // Two 16-bit fields are checked in one read: the bytes 0, 0, 1, 0 give 0x00010000 when the low
    // byte comes first.
    EXPECT_EQ(GetU32(Bytes, 0), 0x00010000u);  // reserved, type icon
    EXPECT_EQ(Bytes[4] | Bytes[5] << 8, 1);    // one image
    EXPECT_EQ(Bytes[EntryAt], 32);
    EXPECT_EQ(Bytes[EntryAt + 1], 32);
    EXPECT_EQ(Bytes[EntryAt + 2], 16);
    EXPECT_EQ(GetU32(Bytes, EntryAt + 8), Bitmap);
    EXPECT_EQ(GetU32(Bytes, EntryAt + 12), BitmapAt);
    EXPECT_EQ(GetU32(Bytes, BitmapAt), 40u);
    // The bitmap header counts the colour rows and the mask rows together, 32 + 32, while the
    // directory entry above holds the plain height of 32.
    EXPECT_EQ(GetU32(Bytes, BitmapAt + 8), 64u);
    EXPECT_EQ(Bytes[BitmapAt + 14], 4);
}

// A masked pixel shows the screen only where its colour bitmap holds black.
TEST(Icon, MaskedPixelsAreBlackInTheColourBitmap) {
    TIconImage Image;
    Image.Width = 2;
    Image.Height = 1;
    // The first pixel has zero alpha but white colour bits, so the test fails if the writer lets
    // the hidden colour through to the bitmap. The second is opaque green.
    Image.Pixels = {0x00FFFFFF, 0xFF00FF00};
    const TBytes Bytes = Vcl::WriteIcon(Image);
    const std::size_t Palette = BitmapAt + 40;
    const std::size_t Colours = Palette + 16 * 4;
    // Two pixels of 4 bits fill one byte, padded to 4, and the image has a single row, so the mask
    // starts 4 bytes after the colours.
    const std::size_t Mask = Colours + 4;
    // The leftmost pixel is the top bit of a mask byte: 0x80 masks the left pixel and leaves the
    // right one visible.
    EXPECT_EQ(Bytes.at(Mask), 0x80);
    // The left pixel is the high half of the byte and the right pixel the low half. The index is
    // looked up in the palette instead of being compared with a number, so the writer may order
    // its palette as it likes.
    const unsigned TransparentIndex = Bytes.at(Colours) >> 4;
    EXPECT_EQ(GetU32(Bytes, Palette + 4 * TransparentIndex), 0u);
    // Palette entries are stored as B, G, R, 0, so opaque green reads back without its alpha, as
    // 0x0000FF00.
    EXPECT_EQ(GetU32(Bytes, Palette + 4 * (Bytes.at(Colours) & 0x0F)), 0x0000FF00u);
}

TEST(Icon, WriterRefusesWhatItCannotStore) {
    TIconImage TooManyColours;
    TooManyColours.Width = 17;
    TooManyColours.Height = 1;
    // Gives 0xFF000000 to 0xFF000010, 17 different opaque colours, one more than the palette
    // holds.
    for (std::uint32_t I = 0; I < 17; ++I) TooManyColours.Pixels.push_back(0xFF000000 | I);
    EXPECT_THROW(Vcl::WriteIcon(TooManyColours), std::invalid_argument);
    // Transparency takes no colour of its own.
    TooManyColours.Pixels.back() = 0;
    // Sixteen opaque colours remain, black among them, so the masked pixel can share the black
    // entry that it needs.
    EXPECT_NO_THROW(Vcl::WriteIcon(TooManyColours));

    TIconImage WrongCount = Pattern(4, 4);
    // Leaves 15 pixels for a size of 4 by 4.
    WrongCount.Pixels.pop_back();
    EXPECT_THROW(Vcl::WriteIcon(WrongCount), std::invalid_argument);
    for (const auto& [Width, Height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{257, 1}, std::pair{-1, -1}}) {
        TIconImage Image;
        Image.Width = Width;
        Image.Height = Height;
        // For the sizes without a negative side the pixel count matches the size, and one colour
        // fits the palette, so the size alone is left as the reason to throw. The condition keeps
        // negative sides out of the multiplication: -1 by -1 would otherwise ask for 1 pixel.
        Image.Pixels.resize(Width > 0 && Height > 0 ? static_cast<std::size_t>(Width * Height) : 0, 0xFF000000);
        EXPECT_THROW(Vcl::WriteIcon(Image), std::invalid_argument) << Width << "x" << Height;
    }
}

// An icon with one uncompressed bitmap of 2 by 2 pixels, laid out by hand.
// Rows are given from the top; the mask marks the top right pixel.
TBytes HandMadeIcon(int BitsPerPixel, const std::vector<TBytes>& RowsFromTop, const TBytes& Palette,
                    bool WithMask = true) {
    // Fields not set below stay 0, among them the compression at offset 16, which marks the bitmap
    // as uncompressed.
    TBytes Bitmap(40, 0);
    PutU32(Bitmap, 0, 40);
    PutU32(Bitmap, 4, 2);
    // Twice the height of 2, as the mask rows are counted too. It stays 4 even when WithMask is
    // false.
    PutU32(Bitmap, 8, 4);
    PutU16(Bitmap, 12, 1);
    PutU16(Bitmap, 14, static_cast<std::uint16_t>(BitsPerPixel));
    // Each entry takes 4 bytes, so ThreeColours gives 3 and the empty palette of the 24-bit and
    // 32-bit cases gives 0.
    PutU32(Bitmap, 32, static_cast<std::uint32_t>(Palette.size() / 4));
    Bitmap.insert(Bitmap.end(), Palette.begin(), Palette.end());
    // A bitmap stores its bottom row first, so the rows are taken in reverse.
    for (auto Row = RowsFromTop.rbegin(); Row != RowsFromTop.rend(); ++Row) {
        TBytes Padded = *Row;
        // Rounds a row up to a multiple of 4 bytes: 1 and 2 become 4, 6 becomes 8, and 8 stays 8.
        Padded.resize((Padded.size() + 3) / 4 * 4, 0);
        Bitmap.insert(Bitmap.end(), Padded.begin(), Padded.end());
    }
    if (WithMask) {
        // 0x40 is the second bit from the left, so it marks the right pixel, and it stands in the
        // second stored row, which is the top one.
        const TBytes Mask = {0x00, 0, 0, 0, 0x40, 0, 0, 0};  // bottom row first
        Bitmap.insert(Bitmap.end(), Mask.begin(), Mask.end());
    }
    TBytes Icon(BitmapAt, 0);
    PutU16(Icon, 2, 1);
    PutU16(Icon, 4, 1);
    Icon[EntryAt] = 2;
    Icon[EntryAt + 1] = 2;
    // The size is taken only here, after the palette, rows and mask have been added; an earlier
    // value would cut them off.
    PutU32(Icon, EntryAt + 8, static_cast<std::uint32_t>(Bitmap.size()));
    PutU32(Icon, EntryAt + 12, BitmapAt);
    Icon.insert(Icon.end(), Bitmap.begin(), Bitmap.end());
    return Icon;
}

// One icon and the pixels expected from it, given from the top as 0xAARRGGBB. What becomes the
// name of the test, so it must be unique and hold only letters, digits and underscores.
struct TOtherDepth {
    const char* What;
    TBytes Icon;
    std::vector<std::uint32_t> Pixels;
};

class IconOfOtherDepth : public testing::TestWithParam<TOtherDepth> {};

TEST_P(IconOfOtherDepth, IsRead) {
    TIconImage Image;
    ASSERT_EQ(Read(GetParam().Icon, Image).Text(), "");
    EXPECT_EQ(Image.Width, 2);
    EXPECT_EQ(Image.Height, 2);
    EXPECT_EQ(Image.Pixels, GetParam().Pixels);
}

// Palette entries are B, G, R, 0.
const TBytes ThreeColours = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};

// In EightBits the indices 0, 1, 2, 0 give red, green, blue, red, and the mask turns the second
// into 0. In FourBitsWithShortPalette the byte 0x12 is index 1 on the left and 2 on the right,
// with only 3 of 16 entries present. With alpha, the masked top right pixel survives as
// 0x80060504, while the bottom left one has alpha 0 and comes back as plain 0, its colour bytes 7,
// 8, 9 dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, IconOfOtherDepth,
    testing::Values(
        TOtherDepth{
            "EightBits", HandMadeIcon(8, {{0, 1}, {2, 0}}, ThreeColours), {0xFFFF0000, 0, 0xFF0000FF, 0xFFFF0000}},
        TOtherDepth{"FourBitsWithShortPalette",
                    HandMadeIcon(4, {{0x12}, {0x00}}, ThreeColours),
                    {0xFF00FF00, 0, 0xFFFF0000, 0xFFFF0000}},
        TOtherDepth{"TwentyFourBits",
                    HandMadeIcon(24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {}),
                    {0xFF030201, 0, 0xFF090807, 0xFF0C0B0A}},
        // Without alpha, a 32-bit bitmap uses its mask.
        TOtherDepth{"ThirtyTwoBitsWithoutAlpha",
                    HandMadeIcon(32, {{1, 2, 3, 0, 4, 5, 6, 0}, {7, 8, 9, 0, 10, 11, 12, 0}}, {}),
                    {0xFF030201, 0, 0xFF090807, 0xFF0C0B0A}},
        // With alpha, the alpha channel wins over the mask.
        TOtherDepth{"ThirtyTwoBitsWithAlpha",
                    HandMadeIcon(32, {{1, 2, 3, 0xFF, 4, 5, 6, 0x80}, {7, 8, 9, 0, 10, 11, 12, 0xFF}}, {}),
                    {0xFF030201, 0x80060504, 0, 0xFF0C0B0A}},
        TOtherDepth{"ThirtyTwoBitsWithoutMask",
                    HandMadeIcon(32, {{1, 2, 3, 0xFF, 4, 5, 6, 0xFF}, {7, 8, 9, 0, 10, 11, 12, 0xFF}}, {}, false),
                    {0xFF030201, 0xFF060504, 0, 0xFF0C0B0A}}),
    [](const testing::TestParamInfo<TOtherDepth>& Info) { return std::string(Info.param.What); });

TEST(Icon, PngImagesAreRefusedClearly) {
    TBytes Icon = Vcl::WriteIcon(Pattern(32, 32));
    const TBytes Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature replaces the first 8 bytes of the bitmap, its header size and width, while the
    // directory stays valid. A reader that did not look for it would complain about the header, so
    // the message is searched for "PNG".
    std::copy(Png.begin(), Png.end(), Icon.begin() + BitmapAt);
    TIconImage Image;
    const Vcl::TProblem Problem = Read(Icon, Image);
    EXPECT_TRUE(Problem);
    EXPECT_NE(Problem.Text().find("PNG"), std::string::npos) << Problem.Text();
}

TEST(Icon, TruncatedAtEveryLengthIsRefused) {
    const TBytes Icon = Vcl::WriteIcon(Pattern(5, 3));
    // The icon has 22 + 40 + 64 + 12 + 12 = 150 bytes, so the cuts fall inside each part:
    // directory, header, palette, colours and mask.
    for (std::size_t Length = 0; Length < Icon.size(); ++Length) {
        // Starts with a filled image, so the check below proves that a failed read clears it.
        TIconImage Image = Pattern(2, 2);
        const Vcl::TProblem Problem = Vcl::ReadIcon(Icon.data(), Length, Image);
        EXPECT_TRUE(Problem) << Length;
        EXPECT_TRUE(Image.Pixels.empty() && Image.Width == 0 && Image.Height == 0) << Length;
    }
}

// One change to a valid 32 by 32 icon and a part of the message it must cause. Matching the
// message shows that the intended check refused the icon and not an earlier one that happened to
// fail.
struct TDamage {
    const char* What;
    std::function<void(TBytes&)> Apply;
    const char* Problem;
};

class MalformedIcon : public testing::TestWithParam<TDamage> {};

TEST_P(MalformedIcon, IsRefused) {
    TBytes Icon = Vcl::WriteIcon(Pattern(32, 32));
    GetParam().Apply(Icon);
    TIconImage Image;
    const Vcl::TProblem Problem = Read(Icon, Image);
    EXPECT_TRUE(Problem);
    EXPECT_TRUE(Image.Pixels.empty());
    EXPECT_NE(Problem.Text().find(GetParam().Problem), std::string::npos) << Problem.Text();
}

// Several values sit where careless arithmetic would pass. An offset of 0xFFFFFFF0 plus the size
// 744 wraps in 32 bits to 728, inside the file, and 22 plus a size of 0xFFFFFFFF wraps to 21. A
// header size of 716 fits in the 744 bytes of the image but leaves only 28 for a palette of 64. An
// image size of 204 leaves 100 bytes for 512 bytes of colours.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedIcon,
    testing::Values(
        TDamage{"Reserved", [](TBytes& B) { B[0] = 1; }, "not an icon"},
        TDamage{"Cursor", [](TBytes& B) { B[2] = 2; }, "not an icon"},
        TDamage{"NoImages", [](TBytes& B) { PutU16(B, 4, 0); }, "no image"},
        TDamage{"DirectoryLongerThanFile", [](TBytes& B) { PutU16(B, 4, 0xFFFF); }, "directory"},
        TDamage{"ImageOffsetPastEnd", [](TBytes& B) { PutU32(B, EntryAt + 12, static_cast<std::uint32_t>(B.size())); },
                "outside"},
        TDamage{"ImageOffsetHuge", [](TBytes& B) { PutU32(B, EntryAt + 12, 0xFFFFFFF0); }, "outside"},
        TDamage{"ImageSizeLies", [](TBytes& B) { PutU32(B, EntryAt + 8, GetU32(B, EntryAt + 8) + 1); }, "outside"},
        TDamage{"ImageSizeWraps", [](TBytes& B) { PutU32(B, EntryAt + 8, 0xFFFFFFFF); }, "outside"},
        TDamage{"ImageTooSmallForHeader", [](TBytes& B) { PutU32(B, EntryAt + 8, 39); }, "bitmap header"},
        TDamage{"ImageTooSmallForMask", [](TBytes& B) { PutU32(B, EntryAt + 8, GetU32(B, EntryAt + 8) - 1); }, "mask"},
        TDamage{"ImageTooSmallForBitmap", [](TBytes& B) { PutU32(B, EntryAt + 8, 40 + 64 + 100); },
                "bitmap lies outside"},
        TDamage{"HeaderSizeTooSmall", [](TBytes& B) { PutU32(B, BitmapAt, 12); }, "bitmap header"},
        TDamage{"HeaderSizeTooLarge", [](TBytes& B) { PutU32(B, BitmapAt, 100000); }, "bitmap header"},
        TDamage{"HeaderSizeHidesPalette", [](TBytes& B) { PutU32(B, BitmapAt, 40 + 64 + 512 + 100); }, "palette"},
        TDamage{"WidthZero", [](TBytes& B) { PutU32(B, BitmapAt + 4, 0); }, "invalid size"},
        TDamage{"WidthNegative", [](TBytes& B) { PutU32(B, BitmapAt + 4, 0xFFFFFFE0); }, "invalid size"},
        TDamage{"WidthHuge", [](TBytes& B) { PutU32(B, BitmapAt + 4, 0x7FFFFFFF); }, "invalid size"},
        TDamage{"HeightNotDoubled", [](TBytes& B) { PutU32(B, BitmapAt + 8, 32); }, "disagree"},
        TDamage{"HeightOdd", [](TBytes& B) { PutU32(B, BitmapAt + 8, 63); }, "invalid size"},
        TDamage{"HeightTopDown", [](TBytes& B) { PutU32(B, BitmapAt + 8, static_cast<std::uint32_t>(-64)); },
                "invalid size"},
        TDamage{"WidthDisagreesWithDirectory", [](TBytes& B) { B[EntryAt] = 16; }, "disagree"},
        TDamage{"HeightDisagreesWithDirectory", [](TBytes& B) { B[EntryAt + 1] = 0; }, "disagree"},
        TDamage{"BitmapLargerButDirectoryAgrees",
                [](TBytes& B) {
                    // The directory and the bitmap both say 64, so the comparison of the two
                    // passes. The 32 colour rows now need 32 bytes each, 1024 in all, but only 640
                    // follow the palette, so the bounds check has to refuse it.
                    B[EntryAt] = 64;
                    PutU32(B, BitmapAt + 4, 64);
                },
                "outside"},
        TDamage{"Planes", [](TBytes& B) { PutU16(B, BitmapAt + 12, 2); }, "plane"},
        TDamage{"BitsPerPixel", [](TBytes& B) { PutU16(B, BitmapAt + 14, 5); }, "bits per pixel"},
        TDamage{"Compressed", [](TBytes& B) { PutU32(B, BitmapAt + 16, 2); }, "compressed"},
        TDamage{"PaletteTooLarge", [](TBytes& B) { PutU32(B, BitmapAt + 32, 17); }, "palette"},
        TDamage{"PaletteCountHuge", [](TBytes& B) { PutU32(B, BitmapAt + 32, 0xFFFFFFFF); }, "palette"},
        // The pattern uses all 16 colours; a palette of 2 leaves most pixels without one.
        TDamage{"PixelOutsidePalette", [](TBytes& B) { PutU32(B, BitmapAt + 32, 2); }, "outside its palette"}),
    [](const testing::TestParamInfo<TDamage>& Info) { return std::string(Info.param.What); });

TEST(Icon, NullDataIsRefused) {
    TIconImage Image;
    // The length is not 0, so the null pointer itself must be noticed before the first byte is
    // read.
    const Vcl::TProblem Problem = Vcl::ReadIcon(nullptr, 100, Image);
    EXPECT_TRUE(Problem);
}

// Damaged bytes anywhere give either an image of the size read or a reason;
// run under the sanitizers, this finds reads outside the input.
TEST(Icon, RandomDamageIsReadSafely) {
    const TBytes Good = Vcl::WriteIcon(Pattern(9, 5));
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 Random(20240607);
    // Both ends are included, so offsets 0 to 78 are hit: the directory, the bitmap header and the
    // start of the palette, which hold the sizes and offsets the reader relies on. The file is
    // longer than that, so the index stays inside it.
    std::uniform_int_distribution<std::size_t> Position(0, BitmapAt + 40 + 16);
    // Drawn as int because the standard does not allow character types for this distribution.
    std::uniform_int_distribution<int> Byte(0, 255);
    for (int Round = 0; Round < 5000; ++Round) {
        TBytes Icon = Good;
        // The three positions may coincide and a byte may get its old value, so some rounds leave
        // a readable icon; that is why success is accepted below.
        for (int Flip = 0; Flip < 3; ++Flip) Icon[Position(Random)] = static_cast<unsigned char>(Byte(Random));
        // The copy is exactly as long as the input, so that reads past it are seen.
        const std::unique_ptr<unsigned char[]> Exact(new unsigned char[Icon.size()]);
        std::copy(Icon.begin(), Icon.end(), Exact.get());
        TIconImage Image;
        if (!Vcl::ReadIcon(Exact.get(), Icon.size(), Image)) {
            // Each side is widened before the multiplication, which then cannot overflow an int if
            // damage lets a large size through.
            ASSERT_EQ(Image.Pixels.size(),
                      static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height));
        }
    }
}

}  // namespace
