// The second package in a host that exports neither Test_Get nor Test_Set.
#include <gtest/gtest.h>

#include "text/Cp1251.hpp"
#include "Leupfun.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"

namespace {

using Vcl::Testing::CaptionOf;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::Press;
using Vcl::Testing::TUiScript;

TEST(SecondPackage, FindsNoHostFunctionsAndSaysSo) {
    int ValueSeen = 0;
    TUiScript Script;
    Script.WhenModal("Form2", [&](TCustomForm* Form) {
        Press(Form, "Bt_Get");
        EXPECT_EQ(Vcl::Cp1251ToUtf8(CaptionOf(Form, "Label1").c_str()), "Get функция не найдена");
        EXPECT_EQ(CaptionOf(Form, "Label1").Length(), 22);
        Press(Form, "Bt_Set");  // nothing to call: no visible effect
        Press(Form, "Bt_Set");
        EXPECT_EQ(Vcl::Cp1251ToUtf8(CaptionOf(Form, "Label1").c_str()), "Get функция не найдена");
        // A module that exports the two functions comes along: the counter
        // went on all the same, so the next Set sends 21.
        const HMODULE Double = LoadPackage("HostDouble.bpl");
        Press(Form, "Bt_Set");
        Press(Form, "Bt_Get");
        ValueSeen = reinterpret_cast<int (*)()>(GetProcAddress(Double, "@Test_Get$qqrv"))();
        EXPECT_EQ(CaptionOf(Form, "Label1"), "21");
        UnloadPackage(Double);
        UserClose(Form);
    });
    Script.Run([] { LEUP_void("FBpl2Show", "Dorvbpl2"); });
    EXPECT_FALSE(Script.Failed());
    EXPECT_EQ(ValueSeen, 21);
    EXPECT_EQ(MappedRegions("Dorvbpl2.bpl"), 0);
}

}  // namespace
