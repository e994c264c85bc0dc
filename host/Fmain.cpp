#include "Fmain.h"

#include "Fbpl1.h"
#include "Leupfun.h"

TF_Main* F_Main = nullptr;

namespace {
int RtBplClickCount = 0;
int TestValue = 0;
}  // namespace

TF_Main::TF_Main(TComponent* Owner) : TForm(Owner) {
    ReadForm({
        PublishedField("Bt_RtBpl", Bt_RtBpl),
        PublishedField("Bt_DynBpl", Bt_DynBpl),
        PublishedField("Bt_DynBpl2", Bt_DynBpl2),
        PublishedMethod("Bt_RtBplClick", this, &TF_Main::Bt_RtBplClick),
        PublishedMethod("Bt_DynBplClick", this, &TF_Main::Bt_DynBplClick),
        PublishedMethod("Bt_DynBpl2Click", this, &TF_Main::Bt_DynBpl2Click),
    });
}

// The load-time path: the shared text lives in the first package and is
// written here in place, through the import.
void TF_Main::Bt_RtBplClick(TObject* Sender) {
    if (RtBplClickCount == 0) FBpl1Show();
    ++RtBplClickCount;
    PublicString_Dorv = "i = " + IntToStr(RtBplClickCount);
    FBpl1Show();
}

// The run-time path: the second package is loaded for the call and unloaded after it.
void TF_Main::Bt_DynBplClick(TObject* Sender) { LEUP_void("FBpl2Show", "Dorvbpl2"); }

void TF_Main::Bt_DynBpl2Click(TObject* Sender) { LEUP_void("FBpl2Show2", "Dorvbpl2"); }

int Test_Get() { return TestValue; }

void Test_Set(int Value) { TestValue = Value; }

PACKAGE_EXPORT("@Test_Get$qqrv", Test_Get);
PACKAGE_EXPORT("@Test_Set$qqri", Test_Set);
PACKAGE_EXPORT("_F_Main", F_Main);
