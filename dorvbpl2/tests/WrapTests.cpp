// Bt_Set's counter passes the 32-bit limit: it wraps around to negative values
// instead of failing. It takes 306,783,379 presses, so the presses are
// Click() calls without the event loop, all inside one showing of Form2.
#include <gtest/gtest.h>

#include "Fmain.h"
#include "Leupfun.h"
#include "UiScript.hpp"

namespace {

TEST(SecondPackage, SetCounterWrapsAroundAtTheThirtyTwoBitLimit) {
    constexpr long long PressesToTheTop = 2147483647LL / 7;  // the last multiple of 7 below the limit
    Vcl::Testing::TUiScript Script(600000);
    Script.WhenModal("Form2", [](TCustomForm* Form) {
        auto* Set = dynamic_cast<TButton*>(Form->FindComponent("Bt_Set"));
        ASSERT_NE(Set, nullptr);
        for (long long I = 0; I < PressesToTheTop; ++I) Set->Click();
        EXPECT_EQ(Test_Get(), 2147483646);
        Set->Click();
        EXPECT_EQ(Test_Get(), -2147483643);  // 2147483646 + 7 - 2^32
        Set->Click();
        EXPECT_EQ(Test_Get(), -2147483636);
        UserClose(Form);
    });
    Script.Run([] { LEUP_void("FBpl2Show", "Dorvbpl2"); });
    EXPECT_FALSE(Script.Failed());
}

}  // namespace
