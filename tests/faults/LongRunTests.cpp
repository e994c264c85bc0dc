// Long runs of the second package in a program made of the host's units:
// thousands of load, call, unload cycles, and shared texts of every length
// read by both packages across many reloads. DORV_LONG_RUN_CYCLES sets the
// number of cycles: 2000 by default, as the test suite runs it; 10000 for
// the full run by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Fbpl1.h"
#include "Fbpl1Probe.hpp"
#include "Fmain.h"
#include "Measures.hpp"
#include "Leupfun.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Vcl::Testing::AllMappedRegions;
using Vcl::Testing::CaptionOf;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::TUiScript;

int Cycles() {
    const char* Text = std::getenv("DORV_LONG_RUN_CYCLES");
    const int Count = Text ? std::atoi(Text) : 0;
    return Count > 0 ? Count : 2000;
}

// One cycle: the invoker loads the second package and calls the procedure,
// whose Form2 is closed as soon as it shows; the package is unloaded after.
// Returns Form2's label as it was shown.
AnsiString Cycle(const char* Procedure) {
    AnsiString Label = "(Form2 never showed)";
    TUiScript Script;
    Script.WhenModal("Form2", [&](TCustomForm* Form) {
        Label = CaptionOf(Form, "Label1");
        UserClose(Form);
    });
    Script.Run([&] { LEUP_void(Procedure, "Dorvbpl2"); });
    if (Script.Failed()) ADD_FAILURE() << "the script of the cycle failed";
    return Label;
}

AnsiString ShownByTheFirstPackage() {
    AnsiString Label = "(Form1 never showed)";
    TUiScript Script;
    Script.WhenModal("Form1", [&](TCustomForm* Form) {
        Label = CaptionOf(Form, "Label1");
        UserClose(Form);
    });
    Script.Run([] { FBpl1Show(); });
    if (Script.Failed()) ADD_FAILURE() << "the script of Form1 failed";
    return Label;
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's verdict now, rather than at the exit only: it reports any
// block that nothing points to any more.
bool LeaksNow() { return __lsan_do_recoverable_leak_check() != 0; }
#endif

TEST(LongRun, LoadCallUnloadCyclesOfTheSecondPackage) {
    const int Count = Cycles();
    ASSERT_GT(Count, 100);
    PublicString_Dorv = "kept";
    int RegionsAt100 = 0, FileRegionsAt100 = 0;
    std::size_t HeapAt100 = 0;
    for (int I = 1; I <= Count; ++I) {
        const AnsiString Label = Cycle("FBpl2Show");
        if (Label != "Label1" || MappedRegions("Dorvbpl2.bpl") != 0) {
            ADD_FAILURE() << "cycle " << I << ": Form2 showed \"" << Label.c_str() << "\", and "
                          << MappedRegions("Dorvbpl2.bpl") << " regions of the package are mapped after it";
            break;
        }
        if (I == 100) {
            RegionsAt100 = AllMappedRegions();
            FileRegionsAt100 = Faults::FileRegions();
            HeapAt100 = Faults::HeapInUse();
        }
    }
    EXPECT_EQ(Faults::FileRegions(), FileRegionsAt100);
    if (Faults::AnonymousRegionsAreSteady) {
        EXPECT_EQ(AllMappedRegions(), RegionsAt100);
    }
    // What Qt and the loader keep for good is in place by cycle 100. Past it
    // the heap may differ by allocator bookkeeping: up to 8 KiB, or half a
    // block of the smallest size (16 bytes) per cycle on longer runs, so
    // that a block left behind by every cycle is always caught.
    const std::size_t Heap = Faults::HeapInUse();
    EXPECT_LE(Heap, HeapAt100 + std::max<std::size_t>(8192, 8 * std::size_t(Count - 100)))
        << "grew by " << Heap - HeapAt100 << " bytes from cycle 100 to " << Count;
    std::printf(
        "%d cycles: %d mapped regions at cycle 100 and %d at the end; heap %zu bytes at cycle 100, %zu at the end\n",
        Count, RegionsAt100, AllMappedRegions(), HeapAt100, Heap);
    EXPECT_EQ(PublicString_Dorv, "kept");
    EXPECT_TRUE(Fbpl1HasOneInitializationOutstanding());
    EXPECT_EQ(Application->ComponentCount, 1) << "a form was left behind";
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(LeaksNow()) << "LeakSanitizer found leaks (see its report above)";
#endif
    PublicString_Dorv = "aaa";
}

// 15 and 16 lie on either side of the longest text kept inside a string
// object; 1 MiB is far beyond any buffer of a label (and takes Qt about two
// seconds to lay out in Form2's label, hence fewer reloads of it).
TEST(LongRun, SharedTextsOfEveryLengthReachBothPackagesAcrossReloads) {
    for (const int Length : {0, 15, 16, 1 << 20}) {
        const int Reloads = Length > 1000 ? std::max(3, Cycles() / 1000) : std::max(10, Cycles() / 100);
        SCOPED_TRACE("length " + std::to_string(Length));
        std::string Text;
        for (int I = 0; I < Length; ++I)
            Text += I % 64 == 63 ? ' ' : static_cast<char>(I % 3 ? 'a' + I % 26 : 0xC0 + I % 64);  // Latin and Cyrillic
        const AnsiString Written(Text.data(), Length);
        PublicString_Dorv = Written;
        const auto Start = std::chrono::steady_clock::now();
        for (int I = 0; I < Reloads && !testing::Test::HasFailure(); ++I) {
            EXPECT_EQ(Cycle("FBpl2Show2"), Written) << "reload " << I;
            EXPECT_EQ(ShownByTheFirstPackage(), Written) << "reload " << I;
            EXPECT_EQ(PublicString_Dorv, Written);
        }
        std::printf("length %d: %d reloads in %.1f s\n", Length, Reloads,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        EXPECT_EQ(PublicString_Dorv.Length(), Length);
        EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0);
    }
    EXPECT_TRUE(Fbpl1HasOneInitializationOutstanding());
    PublicString_Dorv = "aaa";
}

}  // namespace
