/*
 * Converts between the bytes of a Windows icon file and a top-down array of pixels. Reading checks
 * the directory, the bitmap header and the extents of palette, colours and mask before it touches
 * a pixel, then merges the colours with either the alpha channel or the mask. Writing gathers a
 * palette first, then lays out directory, header, palette, colour rows and mask rows in that
 * order, in a form the reader accepts. A round trip keeps opaque colours, but partial alpha comes
 * back as fully opaque. The helpers spell out little-endian order, so neither alignment nor the
 * host's byte order matters.
 */
#include "IconImage.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vcl {

namespace {

constexpr std::size_t DirectorySize = 6;
constexpr std::size_t DirectoryEntrySize = 16;
constexpr std::size_t BitmapHeaderSize = 40;
constexpr int LargestSide = 256;  // a directory entry stores 256 as 0
constexpr int WrittenColours = 16;
constexpr unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint16_t GetU16(const unsigned char* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }

std::uint32_t GetU32(const unsigned char* P) {
    return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
           static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

void PutU16(std::vector<unsigned char>& Out, std::uint16_t V) {
    Out.push_back(static_cast<unsigned char>(V));
    Out.push_back(static_cast<unsigned char>(V >> 8));
}

void PutU32(std::vector<unsigned char>& Out, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<unsigned char>(V >> (8 * I)));
}

// Bitmap rows are padded to whole 32-bit words.
std::size_t RowBytes(int Width, int BitsPerPixel) {
    // Adding 31 before dividing rounds up to the next word: 33 pixels at 1 bit give 64 / 32 * 4 =
    // 8 bytes, 32 pixels give 63 / 32 * 4 = 4.
    return (static_cast<std::size_t>(Width) * static_cast<std::size_t>(BitsPerPixel) + 31) / 32 * 4;
}

// Compares Length with what is left after Offset instead of adding the two, so that large values
// from the file cannot wrap around. With Size 16 and Offset 10, a Length of 6 fits and 7 does not.
bool Within(std::size_t Size, std::uint64_t Offset, std::uint64_t Length) {
    return Offset <= Size && Length <= Size - Offset;
}

std::uint32_t Opaque(std::uint32_t Pixel) { return Pixel | 0xFF000000u; }

}  // namespace

TProblem ReadIcon(const unsigned char* Data, std::size_t Size, TIconImage& Image) {
    Image = TIconImage{};
    // Empties Image again, so that the caller gets a complete image or none, even when the error
    // turns up halfway through the pixels.
    auto Fail = [&](const char* Why) -> TProblem {
        Image = TIconImage{};
        return TProblem(Why);
    };
    if (!Data || Size < DirectorySize) return Fail("the icon is shorter than its header");
    if (GetU16(Data) != 0 || GetU16(Data + 2) != 1) return Fail("not an icon file");
    const std::uint16_t Count = GetU16(Data + 4);
    if (Count == 0) return Fail("the icon holds no image");
    // The whole directory has to fit, although only its first entry is used below.
    if (!Within(Size, DirectorySize, std::uint64_t{Count} * DirectoryEntrySize))
        return Fail("the icon's directory is longer than the icon");

    const unsigned char* Entry = Data + DirectorySize;
    const int EntryWidth = Entry[0] ? Entry[0] : LargestSide;
    const int EntryHeight = Entry[1] ? Entry[1] : LargestSide;
    const std::uint32_t ImageSize = GetU32(Entry + 8);
    const std::uint32_t ImageOffset = GetU32(Entry + 12);
    // Ties ImageSize to the real size of the data; the later checks measure against ImageSize
    // alone and rely on this one.
    if (!Within(Size, ImageOffset, ImageSize)) return Fail("the icon's image lies outside the icon");
    const unsigned char* Bitmap = Data + ImageOffset;
    // Tested before the header is parsed, because the signature's bytes would otherwise be read as
    // a header size and reported as a damaged bitmap.
    if (ImageSize >= sizeof PngSignature && std::memcmp(Bitmap, PngSignature, sizeof PngSignature) == 0)
        return Fail("the icon's image is compressed as PNG, which is not supported");
    if (ImageSize < BitmapHeaderSize) return Fail("the icon's image is shorter than its bitmap header");

    const std::uint32_t HeaderSize = GetU32(Bitmap);
    const auto Width = static_cast<std::int32_t>(GetU32(Bitmap + 4));
    // Read as signed, so that a top-down bitmap, which has a negative height, is refused by the
    // size check below.
    const auto DoubledHeight = static_cast<std::int32_t>(GetU32(Bitmap + 8));
    const std::uint16_t Planes = GetU16(Bitmap + 12);
    const std::uint16_t BitsPerPixel = GetU16(Bitmap + 14);
    const std::uint32_t Compression = GetU32(Bitmap + 16);
    const std::uint32_t ColoursUsed = GetU32(Bitmap + 32);
    if (HeaderSize < BitmapHeaderSize || HeaderSize > ImageSize)
        return Fail("the icon's bitmap header has an invalid size");
    // The height counts the colour bitmap and the mask, hence twice the image's.
    if (Width <= 0 || Width > LargestSide || DoubledHeight <= 0 || DoubledHeight % 2 != 0 ||
        DoubledHeight / 2 > LargestSide)
        return Fail("the icon's bitmap has an invalid size");
    const int Height = DoubledHeight / 2;
    if (Width != EntryWidth || Height != EntryHeight)
        return Fail("the icon's directory and its bitmap disagree about its size");
    if (Planes != 1) return Fail("the icon's bitmap has more than one plane");
    if (BitsPerPixel != 1 && BitsPerPixel != 4 && BitsPerPixel != 8 && BitsPerPixel != 24 && BitsPerPixel != 32)
        return Fail("the icon's bitmap has an unsupported number of bits per pixel");
    if (Compression != 0) return Fail("the icon's bitmap is compressed, which is not supported");

    const bool Indexed = BitsPerPixel <= 8;
    const std::uint32_t Largest = Indexed ? 1u << BitsPerPixel : 0;
    // A count of 0 means a full palette, such as 16 entries at 4 bits. Bitmaps of 24 or 32 bits
    // get 0 whatever ColoursUsed says, so their colours are taken to start right after the header.
    const std::uint32_t PaletteSize = Indexed ? (ColoursUsed == 0 ? Largest : ColoursUsed) : 0;
    if (PaletteSize > Largest) return Fail("the icon's palette is larger than its bits per pixel allow");
    const std::uint64_t PaletteBytes = std::uint64_t{PaletteSize} * 4;
    const std::size_t ColourRow = RowBytes(Width, BitsPerPixel);
    const std::size_t MaskRow = RowBytes(Width, 1);
    // The offsets are 64 bits wide, so that large sizes from the file cannot wrap and slip past
    // the checks. A 32 by 32 image in 4 bits with a 40-byte header and a full palette has its
    // colours at 40 + 64 = 104 and its mask at 104 + 16 * 32 = 616.
    const std::uint64_t ColourOffset = std::uint64_t{HeaderSize} + PaletteBytes;
    const std::uint64_t MaskOffset = ColourOffset + std::uint64_t{ColourRow} * static_cast<std::uint64_t>(Height);
    if (!Within(ImageSize, HeaderSize, PaletteBytes)) return Fail("the icon's palette lies outside its image");
    // The mask starts where the colours end, so this covers every colour row.
    if (MaskOffset > ImageSize) return Fail("the icon's bitmap lies outside its image");
    // Icons with an alpha channel often leave the mask out.
    const bool HasMask = Within(ImageSize, MaskOffset, std::uint64_t{MaskRow} * static_cast<std::uint64_t>(Height));
    if (!HasMask && BitsPerPixel != 32) return Fail("the icon's mask lies outside its image");

    const unsigned char* Palette = Bitmap + HeaderSize;
    const unsigned char* Colours = Bitmap + ColourOffset;
    const unsigned char* Mask = HasMask ? Bitmap + MaskOffset : nullptr;
    bool UsesAlpha = false;
    // If the fourth bytes are all 0, taking them as alpha would make the whole image invisible.
    // Such a bitmap is treated as opaque, subject to its mask if it has one. A single nonzero byte
    // ends the search and lets alpha alone decide.
    if (BitsPerPixel == 32)
        for (int Y = 0; Y < Height && !UsesAlpha; ++Y)
            for (int X = 0; X < Width && !UsesAlpha; ++X)
                UsesAlpha = Colours[static_cast<std::size_t>(Y) * ColourRow + static_cast<std::size_t>(X) * 4 + 3] != 0;

    Image.Width = Width;
    Image.Height = Height;
    Image.Pixels.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0);
    for (int Row = 0; Row < Height; ++Row) {
        // Bitmaps are stored bottom-up.
        const unsigned char* Line = Colours + static_cast<std::size_t>(Height - 1 - Row) * ColourRow;
        const unsigned char* MaskLine = Mask ? Mask + static_cast<std::size_t>(Height - 1 - Row) * MaskRow : nullptr;
        for (int X = 0; X < Width; ++X) {
            std::uint32_t Pixel = 0;
            if (Indexed) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, X = 3 gives
                // Bit 12, hence byte 1 and a shift of 8 - 4 - 4 = 0, the low half; X = 2 gives a
                // shift of 4, the high half.
                const std::size_t Bit = static_cast<std::size_t>(X) * BitsPerPixel;
                const unsigned Shift = 8 - BitsPerPixel - static_cast<unsigned>(Bit % 8);
                const unsigned Index = (Line[Bit / 8] >> Shift) & ((1u << BitsPerPixel) - 1);
                // A palette may be shorter than the bits allow: with 10 entries, index 12 would
                // read colour data as a palette entry. Masked pixels are held to this too, since
                // the mask is consulted later.
                if (Index >= PaletteSize) return Fail("a pixel of the icon lies outside its palette");
                Pixel = Opaque(GetU32(Palette + Index * 4) & 0xFFFFFF);
            } else {
                // Bytes are stored as B, G, R and, at 32 bits, alpha. P[3] is read only under
                // UsesAlpha, which is set for 32-bit bitmaps only; at 24 bits it would belong to
                // the next pixel.
                const unsigned char* P = Line + static_cast<std::size_t>(X) * (BitsPerPixel / 8);
                Pixel = static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[1]) << 8 | P[0];
                Pixel |= UsesAlpha ? static_cast<std::uint32_t>(P[3]) << 24 : 0xFF000000u;
            }
            // A set bit means transparent, counted from the highest bit: X = 10 is bit 5 of byte
            // 1.
            const bool Masked = !UsesAlpha && MaskLine && (MaskLine[X / 8] >> (7 - X % 8) & 1);
            // Fully transparent pixels lose their colour, so that they all read as 0.
            if (Masked || (Pixel >> 24) == 0) Pixel = 0;
            Image
                .Pixels[static_cast<std::size_t>(Row) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)] =
                Pixel;
        }
    }
    return TProblem();
}

std::vector<unsigned char> WriteIcon(const TIconImage& Image) {
    if (Image.Width <= 0 || Image.Width > LargestSide || Image.Height <= 0 || Image.Height > LargestSide)
        throw std::invalid_argument("an icon is 1 to 256 pixels wide and high");
    const std::size_t Width = static_cast<std::size_t>(Image.Width);
    const std::size_t Height = static_cast<std::size_t>(Image.Height);
    if (Image.Pixels.size() != Width * Height) throw std::invalid_argument("the icon's pixels do not match its size");

    // The palette in the order in which the colours first appear, from the top.
    std::vector<std::uint32_t> Palette;
    bool HasTransparency = false;
    for (const std::uint32_t Pixel : Image.Pixels) {
        // The mask has one bit per pixel, so alpha is reduced to zero or not zero: 0x01 counts as
        // opaque just as 0xFF does.
        if ((Pixel >> 24) == 0) {
            HasTransparency = true;
            continue;
        }
        const std::uint32_t Rgb = Pixel & 0xFFFFFF;
        if (std::find(Palette.begin(), Palette.end(), Rgb) == Palette.end()) {
            if (Palette.size() == WrittenColours)
                throw std::invalid_argument("an icon holds at most 16 colours besides transparency");
            Palette.push_back(Rgb);
        }
    }
    // Masked pixels show the screen ANDed with 1 and XORed with their colour:
    // they vanish only when that colour is black. With no room for black they
    // take colour 0, and only readers that honour the mask show them right.
    const auto Black = std::find(Palette.begin(), Palette.end(), 0u);
    // The index is taken now because growing Palette below can invalidate Black.
    std::size_t TransparentIndex = static_cast<std::size_t>(Black - Palette.begin());
    if (HasTransparency && Black == Palette.end()) {
        // With 5 colours and no black among them, black is added as entry 5; with 16 there is no
        // room and the index is 0.
        TransparentIndex = Palette.size() < WrittenColours ? Palette.size() : 0;
        if (Palette.size() < WrittenColours) Palette.push_back(0);
    }
    // The header announces 16 entries, so unused ones are filled with black. Lookups stay right
    // because std::find stops at the first match.
    Palette.resize(WrittenColours, 0);

    const std::size_t ColourRow = RowBytes(Image.Width, 4);
    const std::size_t MaskRow = RowBytes(Image.Width, 1);
    // For 32 by 32 pixels this is 40 + 64 + (16 + 4) * 32 = 744 bytes.
    const std::size_t BitmapSize = BitmapHeaderSize + WrittenColours * 4 + (ColourRow + MaskRow) * Height;

    std::vector<unsigned char> Out;
    Out.reserve(DirectorySize + DirectoryEntrySize + BitmapSize);
    PutU16(Out, 0);  // reserved
    PutU16(Out, 1);  // an icon, not a cursor
    PutU16(Out, 1);  // one image
    Out.push_back(static_cast<unsigned char>(Width == LargestSide ? 0 : Width));
    Out.push_back(static_cast<unsigned char>(Height == LargestSide ? 0 : Height));
    Out.push_back(WrittenColours);
    Out.push_back(0);
    PutU16(Out, 1);  // planes
    PutU16(Out, 4);  // bits per pixel
    PutU32(Out, static_cast<std::uint32_t>(BitmapSize));
    PutU32(Out, static_cast<std::uint32_t>(DirectorySize + DirectoryEntrySize));

    PutU32(Out, BitmapHeaderSize);
    PutU32(Out, static_cast<std::uint32_t>(Width));
    // Covers the colour rows and the mask rows together; ReadIcon halves it again.
    PutU32(Out, static_cast<std::uint32_t>(Height * 2));
    PutU16(Out, 1);
    PutU16(Out, 4);
    PutU32(Out, 0);  // not compressed
    PutU32(Out, static_cast<std::uint32_t>((ColourRow + MaskRow) * Height));
    PutU32(Out, 0);
    PutU32(Out, 0);
    PutU32(Out, WrittenColours);
    PutU32(Out, 0);
    for (const std::uint32_t Rgb : Palette) PutU32(Out, Rgb);  // B, G, R, 0

    const std::size_t ColourStart = Out.size();
    const std::size_t MaskStart = ColourStart + ColourRow * Height;
    // The zero fill is needed: the loop below only ORs bits in, and it never touches the padding
    // at the end of a row.
    Out.resize(MaskStart + MaskRow * Height, 0);
    for (std::size_t Row = 0; Row < Height; ++Row) {
        // The top row goes last: with a height of 32, row 0 is stored as row 31.
        const std::size_t Stored = Height - 1 - Row;
        for (std::size_t X = 0; X < Width; ++X) {
            const std::uint32_t Pixel = Image.Pixels[Row * Width + X];
            std::size_t Index = TransparentIndex;
            if ((Pixel >> 24) == 0)
                Out[MaskStart + Stored * MaskRow + X / 8] |= static_cast<unsigned char>(0x80 >> (X % 8));
            else
                Index = static_cast<std::size_t>(std::find(Palette.begin(), Palette.end(), Pixel & 0xFFFFFF) -
                                                 Palette.begin());
            // Two pixels share a byte, the left one in the high half: X = 4 and X = 5 both go to
            // byte 2. The lookup above cannot miss, since every opaque colour was put into the
            // palette earlier.
            Out[ColourStart + Stored * ColourRow + X / 2] |= static_cast<unsigned char>(X % 2 ? Index : Index << 4);
        }
    }
    return Out;
}

}  // namespace Vcl
