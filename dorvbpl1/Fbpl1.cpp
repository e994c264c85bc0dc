#include "Fbpl1.h"

#include <memory>

AnsiString PublicString_Dorv;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) { ReadForm({PublishedField("Label1", Label1)}); }

void FBpl1Show() {
    const std::unique_ptr<TForm1> Form(new TForm1(Application));
    // The label keeps its own copy: later writes of the text do not reach an open window.
    Form->Label1->Caption = PublicString_Dorv;
    Form->ShowModal();
}

namespace Fbpl1 {

static TUnitCounter UnitCounter;

void Initialize() {
    if (UnitCounter.Initialize()) PublicString_Dorv = "aaa";
}

void Finalize() {
    if (UnitCounter.Finalize()) PublicString_Dorv = AnsiString();
}

}  // namespace Fbpl1

UNIT_EXPORTS(Fbpl1);
PACKAGE_EXPORT("_PublicString_Dorv", PublicString_Dorv);
PACKAGE_EXPORT("@FBpl1Show$qqrv", FBpl1Show);
