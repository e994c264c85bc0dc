#include "Fviewer.h"

#include <memory>

#include "Fbpl1.h"

namespace {

// What Bt_Set last sent; it starts again at 0 with every load.
int SetCounter = 0;

// The first module of the module list that exports the name, asked anew at
// every call, as Form2 does.
void* FindInModules(const char* Name) {
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        if (void* Address = GetProcAddress(Module->Instance, Name)) return Address;
    return nullptr;
}

// One line for each entry of the module list, newest first: the handle, the
// rows of its table of exported names and the file name.
AnsiString ModuleLines() {
    AnsiString Lines;
    int Count = 0;
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next) {
        char FileName[4096];
        const AnsiString Name = GetModuleFileNameA(Module->Instance, FileName, sizeof FileName)
                                    ? ExtractFileName(FileName)
                                    : AnsiString("(no file)");
        Lines += "handle " + IntToStr(Module->Instance) + ", " +
                 IntToStr(static_cast<int>(Module->ExportsEnd - Module->ExportsBegin)) + " exports: " + Name + "\n";
        ++Count;
    }
    return IntToStr(Count) + " modules:\n" + Lines;
}

}  // namespace

TViewerForm::TViewerForm(TComponent* Owner) : TForm(Owner) {
    ReadForm({
        PublishedField("ModulesLabel", ModulesLabel),
        PublishedField("ValueLabel", ValueLabel),
        PublishedField("Bt_Refresh", Bt_Refresh),
        PublishedField("Bt_Get", Bt_Get),
        PublishedField("Bt_Set", Bt_Set),
        PublishedMethod("Bt_RefreshClick", this, &TViewerForm::Bt_RefreshClick),
        PublishedMethod("Bt_GetClick", this, &TViewerForm::Bt_GetClick),
        PublishedMethod("Bt_SetClick", this, &TViewerForm::Bt_SetClick),
    });
    ModulesLabel->Caption = ModuleLines();
}

void TViewerForm::Bt_RefreshClick(TObject* Sender) { ModulesLabel->Caption = ModuleLines(); }

void TViewerForm::Bt_GetClick(TObject* Sender) {
    if (auto* TestGet = reinterpret_cast<int (*)()>(FindInModules("@Test_Get$qqrv")))
        ValueLabel->Caption = "Host value " + IntToStr(TestGet());
    else
        ValueLabel->Caption = "No module exports Test_Get";
}

void TViewerForm::Bt_SetClick(TObject* Sender) {
    // Unchecked: the counter wraps at the 32-bit limit.
    SetCounter = static_cast<int>(static_cast<unsigned>(SetCounter) + 7u);
    if (auto* TestSet = reinterpret_cast<void (*)(int)>(FindInModules("@Test_Set$qqri")))
        TestSet(SetCounter);
    else
        ValueLabel->Caption = "No module exports Test_Set";
}

void FBpl2Show() {
    const std::unique_ptr<TViewerForm> Form(new TViewerForm(Application));
    Form->ShowModal();
}

void FBpl2Show2() {
    const std::unique_ptr<TViewerForm> Form(new TViewerForm(Application));
    Form->ValueLabel->Caption = "Shared text " + PublicString_Dorv;
    Form->ShowModal();
}

PACKAGE_EXPORT("@FBpl2Show$qqrv", FBpl2Show);
PACKAGE_EXPORT("@FBpl2Show2$qqrv", FBpl2Show2);
