#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Encoders.hpp"
#include "TestFiles.hpp"
#include "resources/IconImage.hpp"

namespace {

using TBytes = std::vector<unsigned char>;
using Vcl::TIconImage;

// An XPM image in its C-source form.
struct TXpm {
    // Columns, rows, colours and characters per pixel. Nothing derives it from the lists below, so
    // a test that changes their sizes must change it too, unless the mismatch is what it tests.
    std::string Header = "32 32 4 1";
    std::vector<std::string> Colours = {". c None", "r c #FF0000", "g c #00ff00", "b c #0000FF"};
    std::vector<std::string> Rows;

    // Transparent top left, red top right, green bottom left, blue bottom right.
    TXpm() {
        for (int Y = 0; Y < 32; ++Y)
            Rows.push_back(std::string(16, Y < 16 ? '.' : 'g') + std::string(16, Y < 16 ? 'r' : 'b'));
    }
    // The parts are put between quotes without any escaping. A line break in a row therefore
    // reaches the text as it is, which the case UnterminatedString relies on.
    TBytes Source() const {
        std::string Text = "/* XPM */\nstatic const char *Icon[] = {\n/* columns rows colours chars-per-pixel */\n\"" +
                           Header + "\",\n";
        for (const auto& Colour : Colours) Text += "\"" + Colour + "\",\n";
        Text += "/* pixels */\n";
        for (const auto& Row : Rows) Text += "\"" + Row + "\",\n";
        Text += "};\n";
        return TBytes(Text.begin(), Text.end());
    }
};

TIconImage Decode(const TBytes& Ico) {
    TIconImage Image;
    EXPECT_EQ(Vcl::ReadIcon(Ico.data(), Ico.size(), Image).Text(), "");
    return Image;
}

// Pixels are stored row by row from the top, as 0xAARRGGBB: (0, 31) in an image 32 wide is element
// 31 * 32 + 0 = 992. A place past the end throws.
std::uint32_t At(const TIconImage& Image, int X, int Y) {
    return Image.Pixels.at(static_cast<std::size_t>(Y * Image.Width + X));
}

TEST(IconFromXpm, KeepsColoursPlacesAndTransparency) {
    const TIconImage Image = Decode(Vcl::Tools::IconFromXpm(TXpm().Source()));
    ASSERT_EQ(Image.Width, 32);
    ASSERT_EQ(Image.Height, 32);
    // A transparent pixel is expected to be 0 as a whole, not just in its alpha byte.
    EXPECT_EQ(At(Image, 0, 0), 0u);
    EXPECT_EQ(At(Image, 15, 15), 0u);
    EXPECT_EQ(At(Image, 16, 0), 0xFFFF0000u);
    EXPECT_EQ(At(Image, 0, 31), 0xFF00FF00u);
    EXPECT_EQ(At(Image, 31, 31), 0xFF0000FFu);
}

TEST(IconFromXpm, ReadsOtherFormsOfTheColourTable) {
    TXpm Xpm;
    Xpm.Header = "32 32 4 2 0 0";  // two characters per pixel and a hot spot
    // The same four colours in other forms. #F00 has one digit for each channel and means FF0000;
    // #0000FFFF0000 has four and means 00FF00. The values after m and s must be passed over,
    // whether they stand before or after c. The key of the transparent colour is two blanks.
    Xpm.Colours = {"  c none", "r. c #F00 m black s red", "g. m white c #0000FFFF0000", "b. s blue c #00f"};
    for (auto& Row : Xpm.Rows) {
        std::string Wide;
        // Each key doubles in width: '.' becomes two blanks and 'r' becomes "r.", so a row has 64
        // characters for its 32 pixels.
        for (const char C : Row) Wide += C == '.' ? "  " : std::string{C, '.'};
        Row = Wide;
    }
    const TIconImage Image = Decode(Vcl::Tools::IconFromXpm(Xpm.Source()));
    EXPECT_EQ(At(Image, 0, 0), 0u);
    EXPECT_EQ(At(Image, 31, 0), 0xFFFF0000u);
    EXPECT_EQ(At(Image, 0, 31), 0xFF00FF00u);
    EXPECT_EQ(At(Image, 31, 31), 0xFF0000FFu);
}

TEST(IconFromXpm, SixteenColoursAndNoneFit) {
    TXpm Xpm;
    Xpm.Header = "32 32 17 1";
    Xpm.Colours = {". c None"};
    const std::string Keys = "0123456789abcdef";
    for (std::size_t I = 0; I < Keys.size(); ++I)
        Xpm.Colours.push_back(std::string(1, Keys[I]) + " c #" + std::string(2, Keys[I]) + "1020");
    // Row Y starts with key Y % 16, so every key occurs in each row. Row 1 begins with '1', whose
    // colour is #111020, and that is the pixel checked below.
    for (std::size_t Y = 0; Y < 32; ++Y) Xpm.Rows[Y] = (Keys + Keys).substr(Y % 16, 16) + std::string(16, '.');
    const TIconImage Image = Decode(Vcl::Tools::IconFromXpm(Xpm.Source()));
    std::set<std::uint32_t> Colours(Image.Pixels.begin(), Image.Pixels.end());
    EXPECT_EQ(Colours.size(), 17u);  // 16 colours and transparency
    EXPECT_EQ(At(Image, 0, 1), 0xFF111020u);
}

// One way to spoil a valid image. What becomes part of the test's name, so it must be unique and
// made of letters and digits; Problem is a piece of the expected message.
struct TBadXpm {
    const char* What;
    std::function<void(TXpm&)> Apply;
    const char* Problem;
};

class MalformedXpm : public testing::TestWithParam<TBadXpm> {};

TEST_P(MalformedXpm, IsRefusedWithAReason) {
    TXpm Xpm;
    GetParam().Apply(Xpm);
    try {
        Vcl::Tools::IconFromXpm(Xpm.Source());
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& E) {
        EXPECT_NE(std::string(E.what()).find(GetParam().Problem), std::string::npos) << E.what();
    }
}

// Most cases spoil a single part and leave the others valid, so that only one reason for a refusal
// remains. Rows are counted from 1 in the messages: the shortened Rows[3] is reported as row 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedXpm,
    testing::Values(
        TBadXpm{"TooSmall",
                [](TXpm& X) {
                    // The header and the rows shrink together, so the size is the only thing
                    // wrong.
                    X.Header = "16 16 4 1";
                    X.Rows.resize(16);
                },
                "16 by 16"},
        TBadXpm{"TooWide", [](TXpm& X) { X.Header = "48 32 4 1"; }, "48 by 32"},
        TBadXpm{"HeaderGarbage", [](TXpm& X) { X.Header = "32 x 4 1"; }, "height"},
        TBadXpm{"HeaderShort", [](TXpm& X) { X.Header = "32 32 4"; }, "characters per pixel"},
        TBadXpm{"NoColours", [](TXpm& X) { X.Header = "32 32 0 1"; }, "number of colours"},
        TBadXpm{"MissingRows", [](TXpm& X) { X.Rows.pop_back(); }, "ends before its last row"},
        TBadXpm{"ExtraRows", [](TXpm& X) { X.Rows.push_back(X.Rows.back()); }, "more rows"},
        TBadXpm{"ShortRow", [](TXpm& X) { X.Rows[3].pop_back(); }, "row 4"},
        TBadXpm{"UndefinedColour", [](TXpm& X) { X.Rows[31][31] = 'z'; }, "undefined colour \"z\""},
        TBadXpm{"ColourName", [](TXpm& X) { X.Colours[1] = "r c red"; }, "\"red\""},
        TBadXpm{"ColourWithoutC", [](TXpm& X) { X.Colours[1] = "r m #FF0000"; }, "no value for colour displays"},
        TBadXpm{"ColourWithoutValue", [](TXpm& X) { X.Colours[1] = "r c"; }, "no value for colour displays"},
        TBadXpm{"ColourWithoutContext", [](TXpm& X) { X.Colours[1] = "r #FF0000"; }, "not given as"},
        TBadXpm{"ColourDigitsWrong", [](TXpm& X) { X.Colours[1] = "r c #FF00"; }, "#FF00"},
        TBadXpm{"ColourNotHex", [](TXpm& X) { X.Colours[1] = "r c #GG0000"; }, "#GG0000"},
        TBadXpm{"ColourTwice", [](TXpm& X) { X.Colours[1] = "g c #FF0000"; }, "defined twice"},
        TBadXpm{"SeventeenColours",
                [](TXpm& X) {
                    X.Header = "32 32 18 1";
                    const std::string Keys = "0123456789abcdefg";
                    for (std::size_t I = 0; I < Keys.size(); ++I)
                        X.Colours.push_back(std::string(1, Keys[I]) + " c #" +
                                            std::string(1, "0123456789ABCDEF"[I % 16]) + (I < 16 ? "0" : "1") + "0000");
                    // Removes the red, green and blue of the valid image, which leaves 1 + 17 = 18
                    // colours as the header says. The keys g and b would otherwise be defined
                    // twice, and the image would be refused for that instead.
                    X.Colours.erase(X.Colours.begin() + 1, X.Colours.begin() + 4);
                    // 15 transparent pixels and one of each of the 17 colours make up the 32
                    // columns, so all colours are really used.
                    for (std::size_t Y = 0; Y < 32; ++Y) X.Rows[Y] = std::string(15, '.') + Keys;
                },
                "17 colours"},
        TBadXpm{"UnterminatedString", [](TXpm& X) { X.Rows[5] += "\n"; }, "unterminated"}),
    [](const testing::TestParamInfo<TBadXpm>& Info) { return std::string(Info.param.What); });

TEST(IconFromXpm, RefusesWhatIsNoXpm) {
    // The second text lacks only the leading XPM comment. The last one ends right after a
    // backslash, inside the string.
    const std::vector<std::pair<std::string, const char*>> Cases = {
        {"", "not an XPM image"},
        {"static char *x[] = {\"32 32 1 1\"};", "not an XPM image"},
        {"/* XPM */", "no header"},
        {"/* XPM */ static char *x[] = {\"32 32 1 1\", /* open", "inside a comment"},
        {"/* XPM */ static char *x[] = {\"32 32 1 1\\", "unterminated string"},
    };
    for (const auto& [Text, Problem] : Cases) {
        try {
            Vcl::Tools::IconFromXpm(TBytes(Text.begin(), Text.end()));
            ADD_FAILURE() << "accepted " << Text;
        } catch (const std::invalid_argument& E) {
            // Only std::invalid_argument is accepted here; any other exception ends the test as a
            // failure.
            EXPECT_NE(std::string(E.what()).find(Problem), std::string::npos) << E.what();
        }
    }
}

// The icons of the program and of the second package compile, and look like icons.
TEST(IconFromXpm, ApplicationIcons) {
    for (const char* File : {"/host/Dorvexe.xpm", "/dorvbpl2/Dorvbpl2.xpm"}) {
        const TIconImage Image =
            Decode(Vcl::Tools::IconFromXpm(Vcl::Testing::ReadBytes(DORV_SOURCE_DIR + std::string(File))));
        ASSERT_EQ(Image.Pixels.size(), 32u * 32u) << File;
        EXPECT_EQ(At(Image, 0, 0), 0u) << File << ": corners are transparent";
        // The shift leaves the alpha byte alone, so the colour in the middle does not matter.
        EXPECT_EQ(At(Image, 16, 16) >> 24, 0xFFu) << File << ": the middle is opaque";
        const std::set<std::uint32_t> Colours(Image.Pixels.begin(), Image.Pixels.end());
        // The transparent value counts as one of the six.
        EXPECT_GE(Colours.size(), 6u) << File;
    }
}

}  // namespace
