#include "Fbpl2.h"

#include <memory>

#include "Fbpl1.h"

namespace {

// Lives only while the package is loaded: every load starts again at 0.
int SetCounter = 0;

const char* const TestGetName = "@Test_Get$qqrv";
const char* const TestSetName = "@Test_Set$qqri";
// "Get функция не найдена" in code page 1251.
const char* const GetNotFound = "Get \xF4\xF3\xED\xEA\xF6\xE8\xFF \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0";

// The first module of the module list that exports the name, asked anew at
// every call: the host is found only because its start-up entered it there.
void* FindInModules(const char* Name) {
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = GetProcAddress(Module->Instance, Name)) return Address;
    return nullptr;
}

}  // namespace

TForm2::TForm2(TComponent* Owner) : TForm(Owner) {
    ReadForm({
        PublishedField("Label1", Label1),
        PublishedField("Bt_Get", Bt_Get),
        PublishedField("Bt_Set", Bt_Set),
        PublishedMethod("Bt_GetClick", this, &TForm2::Bt_GetClick),
        PublishedMethod("Bt_SetClick", this, &TForm2::Bt_SetClick),
    });
}

void TForm2::Bt_GetClick(TObject* Sender) {
    auto* TestGet = reinterpret_cast<int (*)()>(FindInModules(TestGetName));
    if (TestGet)
        Label1->Caption = IntToStr(TestGet());
    else
        Label1->Caption = GetNotFound;
}

void TForm2::Bt_SetClick(TObject* Sender) {
    // Unchecked: the counter wraps at the 32-bit limit.
    SetCounter = static_cast<int>(static_cast<unsigned>(SetCounter) + 7u);
    if (auto* TestSet = reinterpret_cast<void (*)(int)>(FindInModules(TestSetName))) TestSet(SetCounter);
}

void FBpl2Show() {
    const std::unique_ptr<TForm2> Form(new TForm2(Application));
    Form->ShowModal();
}

void FBpl2Show2() {
    const std::unique_ptr<TForm2> Form(new TForm2(Application));
    Form->Label1->Caption = PublicString_Dorv;
    Form->ShowModal();
}

PACKAGE_EXPORT("@FBpl2Show$qqrv", FBpl2Show);
PACKAGE_EXPORT("@FBpl2Show2$qqrv", FBpl2Show2);
