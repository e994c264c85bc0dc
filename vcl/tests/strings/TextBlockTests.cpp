// The blocks that texts live in: blocks kept for reuse by the main thread,
// their size classes, texts on other threads and texts that cross modules.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/Cp1251.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

std::string Std(const AnsiString& S) { return std::string(S.c_str(), static_cast<std::size_t>(S.Length())); }

// Length characters of a pattern that differs for each Variant.
std::string Pattern(int Length, int Variant) {
    std::string Text;
    for (int I = 0; I < Length; ++I) Text += static_cast<char>('A' + (I * 7 + Variant) % 26);
    return Text;
}

AnsiString Text(const std::string& S) { return AnsiString(S.data(), static_cast<int>(S.size())); }

// Lengths at the edges of the blocks' size classes (8, 24, 40, 56... characters
// a class) and of the ways characters are copied (8, 16, 32, 64 at once), and
// a 1 KiB text, the largest kept.
const int EdgeLengths[] = {1,  2,  3,  4,  7,  8,  9,  15, 16, 17,   23,   24,   25,   31,   32,
                           33, 39, 40, 41, 55, 56, 63, 64, 65, 1023, 1024, 1031, 1032, 1033, 4096};

TEST(TextBlocks, AFreedBlockServesTheNextTextOfAnyLengthExactly) {
    // Each text is made where the one before it was freed, whatever its length:
    // nothing of the one before shows, and each grows to its own end.
    for (const int First : EdgeLengths) {
        for (const int Second : EdgeLengths) {
            { const AnsiString Gone = Text(Pattern(First, 1)); }
            AnsiString Next = Text(Pattern(Second, 2));
            ASSERT_EQ(Next.Length(), Second);
            ASSERT_EQ(Std(Next), Pattern(Second, 2)) << First << " then " << Second;
            ASSERT_EQ(Next.c_str()[Second], '\0');
            std::string Model = Pattern(Second, 2);
            for (int I = 0; I < 20; ++I) {
                Next += static_cast<char>('a' + I);
                Model += static_cast<char>('a' + I);
            }
            ASSERT_EQ(Std(Next), Model) << First << " then " << Second;
        }
    }
}

TEST(TextBlocks, TextsFreedTogetherComeBackEachInABlockOfItsOwn) {
    // More texts of one size class than are kept for it, freed together and
    // made again: no block serves two live texts, whether it was kept last,
    // kept earlier or went back to the heap, and none is lost on the way.
    for (const int Length : {6, 20, 1024}) {
        std::size_t AfterFirstRound = 0;
        for (int Round = 0; Round < 3; ++Round) {
            {
                std::vector<AnsiString> Texts;
                for (int I = 0; I < 40; ++I) Texts.push_back(Text(Pattern(Length, I)));
                std::set<const char*> Buffers;
                for (const AnsiString& S : Texts) Buffers.insert(S.c_str());
                ASSERT_EQ(Buffers.size(), Texts.size()) << Length;
                for (int I = 0; I < 40; ++I) ASSERT_EQ(Std(Texts[I]), Pattern(Length, I)) << Length << " " << I;
            }
            if (Round == 0)
                AfterFirstRound = Vcl::Testing::HeapInUse();
            else
                EXPECT_LE(Vcl::Testing::HeapInUse(), AfterFirstRound) << Length << ", round " << Round;
        }
    }
}

TEST(TextBlocks, ALargeTextsBlockGoesBackToTheHeap) {
    // Only blocks of the size classes are kept: a large one, released, is the
    // heap's again, even when it is released while no kept block waits.
    const std::size_t Before = Vcl::Testing::HeapInUse();
    for (int Round = 0; Round < 3; ++Round) {
        // A live text of every size class takes whatever block waits for one.
        std::vector<AnsiString> OfEverySize;
        for (int Length = 1; Length <= 1024; Length += 8) OfEverySize.push_back(Text(Pattern(Length, Round)));
        {
            AnsiString Large;
            Large.SetLength(8 << 20);
        }
    }
    EXPECT_LT(Vcl::Testing::HeapInUse(), Before + (1 << 20));
}

TEST(TextBlocks, AllOfABlockIsRoomForItsText) {
    // A text of 9 characters lies in a block with room for 23: it grows in
    // place to 23, and moves when it grows past them.
    AnsiString S = Text(Pattern(9, 3));
    const char* const Buffer = S.c_str();
    S += std::string(14, '+').c_str();
    EXPECT_EQ(S.c_str(), Buffer);
    EXPECT_EQ(Std(S), Pattern(9, 3) + std::string(14, '+'));
    S += "!";
    EXPECT_NE(S.c_str(), Buffer);
    EXPECT_EQ(Std(S), Pattern(9, 3) + std::string(14, '+') + "!");
}

TEST(TextBlocks, EveryOperationAgreesWithAPlainModelAtTheEdges) {
    for (const int Length : EdgeLengths) {
        const std::string Model = Pattern(Length, 4);
        const AnsiString S = Text(Model);
        EXPECT_EQ(Std(S + S), Model + Model) << Length;
        EXPECT_EQ(Std(S + "xyz"), Model + "xyz") << Length;
        EXPECT_EQ(Std("xyz" + S), "xyz" + Model) << Length;
        EXPECT_EQ(Std(Trim(Text(" \t" + Model + "\r\n "))), Model) << Length;
        EXPECT_EQ(Std(Trim(Text(" " + Model))), Model) << Length;
        EXPECT_EQ(Std(Trim(Text(Model + " "))), Model) << Length;
        EXPECT_EQ(Std(S.SubString(2, Length)), Model.substr(1)) << Length;
        std::string Lower = Model;
        for (char& C : Lower) C = static_cast<char>(C - 'A' + 'a');
        EXPECT_EQ(Std(AnsiUpperCase(Text(Lower))), Model) << Length;
        AnsiString Grown;
        for (char C : Model) Grown += C;
        EXPECT_EQ(Std(Grown), Model) << Length;
    }
}

TEST(TextBlocks, ATextAppendedToItselfOrAssignedToItselfStaysWhole) {
    for (const int Length : {3, 8, 11, 23, 24, 40, 1024}) {
        const std::string Model = Pattern(Length, 5);
        AnsiString S = Text(Model);
        S = S;
        EXPECT_EQ(Std(S), Model);
        S += S;  // another reference to the same text
        EXPECT_EQ(Std(S), Model + Model);
        AnsiString Own = Text(Model);
        Own += Own.c_str();  // its own characters, in place or from the old buffer
        EXPECT_EQ(Std(Own), Model + Model) << Length;
        AnsiString Tail = Text(Model);
        Tail += Tail.c_str() + 1;
        EXPECT_EQ(Std(Tail), Model + Model.substr(1)) << Length;
        AnsiString Joined = Text(Model);
        Joined = Joined + Joined;
        EXPECT_EQ(Std(Joined), Model + Model) << Length;
    }
}

TEST(TextBlocks, TextsThatNeedNoChangeKeepTheirBuffer) {
    const AnsiString Clean("DORVBPL2.BPL");
    EXPECT_EQ(Trim(Clean).c_str(), Clean.c_str());
    EXPECT_EQ(AnsiUpperCase(Clean).c_str(), Clean.c_str());
    EXPECT_EQ(Clean.SubString(1, 100).c_str(), Clean.c_str());
    const AnsiString Cyrillic("\xCF\xD0\xC8\xC2\xC5\xD2 \xA8");  // ПРИВЕТ Ё
    EXPECT_EQ(AnsiUpperCase(Cyrillic).c_str(), Cyrillic.c_str());
    // A change gives a text of its own and leaves the original as it was.
    const AnsiString Padded(" x ");
    const AnsiString Trimmed = Trim(Padded);
    EXPECT_NE(Trimmed.c_str(), Padded.c_str());
    EXPECT_EQ(Padded, " x ");
    const AnsiString Mixed("Dorvbpl2");
    EXPECT_EQ(AnsiUpperCase(Mixed), "DORVBPL2");
    EXPECT_EQ(Mixed, "Dorvbpl2");
}

TEST(TextBlocks, EmptyAndBlankTextsHaveNoBuffer) {
    for (const char* Blank : {"", " ", "\t\r\n", "                                        "}) {
        const AnsiString T = Trim(AnsiString(Blank));
        EXPECT_TRUE(T.IsEmpty()) << Blank;
        EXPECT_STREQ(T.c_str(), "");
    }
    EXPECT_TRUE(AnsiUpperCase(AnsiString()).IsEmpty());
    EXPECT_TRUE(Trim(AnsiString()).IsEmpty());
    EXPECT_TRUE((AnsiString() + AnsiString()).IsEmpty());
    EXPECT_TRUE((AnsiString() + "").IsEmpty());
    EXPECT_EQ(AnsiString().Pos("x"), 0);
}

TEST(TextBlocks, LengthsBeyondTheLimitAreRefusedBeforeAnythingIsRead) {
    const char Few[4] = "abc";
    for (const int Length : {INT_MAX, INT_MAX - 63}) {
        EXPECT_THROW(AnsiString(Few, Length), ERangeError) << Length;
    }
    AnsiString Message;
    try {
        AnsiString(Few, INT_MAX);
    } catch (const ERangeError& E) {
        Message = E.Message;
    }
    EXPECT_EQ(Message, "Text too long: " + IntToStr(INT_MAX - 64) + " characters at most");
}

TEST(Pos, OfALiteralAgreesWithPosOfAText) {
    const std::string Long = std::string(40, 'a') + ".x";
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"DORVBPL2.BPL", "."},
        {"DORVBPL2", "."},
        {"@FBpl2Show$qqrv", "$"},
        {"abcabc", "cab"},
        {"abc", "abcd"},
        {"abc", ""},
        {"", "a"},
        {Long, "."},
        {Long, "x"},
        {Long, "b"},
        {"a.b.c", "."},
        {".", "."},
    };
    for (const auto& [In, Sub] : Cases) {
        const AnsiString S = Text(In);
        EXPECT_EQ(S.Pos(Sub.c_str()), S.Pos(Text(Sub))) << In << " / " << Sub;
        const std::size_t Found = In.find(Sub);
        EXPECT_EQ(S.Pos(Sub.c_str()), Sub.empty() || Found == std::string::npos ? 0 : static_cast<int>(Found) + 1);
    }
    EXPECT_EQ(AnsiString("abc").Pos(static_cast<const char*>(nullptr)), 0);
    // One character at every place of texts read a word at a time, and a
    // second one after it that must not be the one found.
    for (int Length = 1; Length <= 40; ++Length) {
        EXPECT_EQ(Text(std::string(static_cast<std::size_t>(Length), 'a')).Pos("x"), 0) << Length;
        for (int At = 0; At < Length; ++At) {
            std::string In(static_cast<std::size_t>(Length), 'a');
            In[static_cast<std::size_t>(At)] = 'x';
            if (At + 3 < Length) In[static_cast<std::size_t>(At + 3)] = 'x';
            EXPECT_EQ(Text(In).Pos("x"), At + 1) << In;
        }
    }
}

// Bytes of every kind at every place of a word and of the tail after the words.
TEST(Cp1251, UpperCasesRunsOfEveryLengthAsByteByByte) {
    std::uint32_t State = 1;
    const auto Next = [&State] {
        State = State * 1103515245u + 12345u;
        return static_cast<char>(State >> 24);
    };
    for (int Length = 0; Length <= 40; ++Length) {
        for (int Round = 0; Round < 200; ++Round) {
            std::string In;
            // Mostly ASCII, as names and paths are, with now and then a byte above 0x7F.
            for (int I = 0; I < Length; ++I) In += Round % 3 == 0 ? Next() : static_cast<char>(Next() & 0x7F);
            std::string Expected = In;
            for (char& C : Expected) C = Vcl::Cp1251UpperCase(C);
            std::string Out(In.size(), '?');
            Vcl::Cp1251UpperCase(In.data(), Out.data(), In.size());
            ASSERT_EQ(Out, Expected) << Vcl::Testing::Escaped(In);
            const std::size_t Kept = Vcl::Cp1251UpperCaseKept(In.data(), In.size());
            ASSERT_LE(Kept, In.size());
            ASSERT_EQ(In.compare(0, Kept, Expected, 0, Kept), 0) << Vcl::Testing::Escaped(In);
            ASSERT_EQ(Kept == In.size(), In == Expected) << Vcl::Testing::Escaped(In);
            ASSERT_EQ(Std(AnsiUpperCase(Text(In))), Expected);
        }
    }
}

// Texts on threads of their own while the main thread makes and frees its
// own: every one of them reads as made, and those handed from one thread to
// another are released there.
TEST(TextBlocks, TextsAreMadeAndReleasedOnAnyThread) {
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    const auto Churn = [](int Variant, std::vector<AnsiString>& HandedOver, std::string& Failure) {
        for (int I = 0; I < Rounds; ++I) {
            const int Length = EdgeLengths[(I + Variant) % std::size(EdgeLengths)] % 100;
            const std::string Model = Pattern(Length, Variant + I);
            AnsiString S = Text(Model);
            S += "/";
            const AnsiString Joined = S + S;
            if (Std(Joined) != Model + "/" + Model + "/" || Std(Trim(" " + S + " ")) != Model + "/") {
                Failure = "a text made on thread " + std::to_string(Variant) + " reads wrong";
                return;
            }
            if (I % 100 == 0) HandedOver.push_back(Joined);
        }
    };
    std::vector<std::vector<AnsiString>> FromThreads(Threads);
    std::vector<std::string> Failures(Threads + 1);
    // Made on the main thread, released on another.
    std::vector<AnsiString> ForThreads[Threads];
    for (int T = 0; T < Threads; ++T)
        for (int I = 0; I < 100; ++I) ForThreads[T].push_back(Text(Pattern(1 + I % 40, T)));
    {
        std::vector<std::thread> Running;
        for (int T = 0; T < Threads; ++T)
            Running.emplace_back([&, T] {
                Churn(T + 1, FromThreads[T], Failures[T]);
                ForThreads[T].clear();
            });
        std::vector<AnsiString> Own;
        Churn(0, Own, Failures[Threads]);
        for (std::thread& Thread : Running) Thread.join();
    }
    for (const std::string& Failure : Failures) EXPECT_EQ(Failure, "");
    // Made on the threads, released here.
    for (int T = 0; T < Threads; ++T) {
        ASSERT_EQ(FromThreads[T].size(), static_cast<std::size_t>(Rounds / 100));
        for (std::size_t I = 0; I < FromThreads[T].size(); ++I) {
            const int Round = static_cast<int>(I) * 100;
            const int Length = EdgeLengths[(Round + T + 1) % std::size(EdgeLengths)] % 100;
            const std::string Model = Pattern(Length, T + 1 + Round) + "/";
            EXPECT_EQ(Std(FromThreads[T][I]), Model + Model);
        }
        FromThreads[T].clear();
    }
}

// A text made by a package lives on after the package is unloaded, and a
// package replaces and appends to a text of the program: every block belongs
// to the run-time package.
TEST(TextBlocks, ATextMadeByOneModuleIsReleasedOrReplacedByAnother) {
    const int ModulesBefore = Vcl::Testing::ModuleCount();
    AnsiString FromPackage, Replaced = "the program's", Appended = "the program's";
    {
        const HMODULE Package = LoadPackage("GoodPkg.bpl");
        auto* Make = reinterpret_cast<AnsiString (*)(int)>(GetProcAddress(Package, "@MakeText$qqri"));
        auto* Replace =
            reinterpret_cast<void (*)(AnsiString&)>(GetProcAddress(Package, "@ReplaceText$qqrr17System@AnsiString"));
        auto* Append =
            reinterpret_cast<void (*)(AnsiString&)>(GetProcAddress(Package, "@AppendToText$qqrr17System@AnsiString"));
        ASSERT_TRUE(Make && Replace && Append);
        FromPackage = Make(30);
        for (int Length : EdgeLengths) EXPECT_EQ(Make(Length).Length(), Length);
        Replace(Replaced);
        Append(Appended);
        UnloadPackage(Package);
    }
    EXPECT_EQ(Vcl::Testing::ModuleCount(), ModulesBefore);
    EXPECT_EQ(FromPackage, "abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(Replaced, "abcdefghijklmn");
    EXPECT_EQ(Appended, "the program's and the package");
    FromPackage += " and the program";
    EXPECT_EQ(FromPackage, "abcdefghijklmnopqrstuvwxyzabcd and the program");
    FromPackage = AnsiString();
    Replaced = Appended;
    EXPECT_EQ(Replaced, "the program's and the package");
}

}  // namespace
