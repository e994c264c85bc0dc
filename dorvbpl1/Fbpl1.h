// Unit Fbpl1: the shared text and the first display form.
#pragma once

#include <vcl.h>

class TForm1 : public TForm {
public:  // published: bound by name from the form description
    TLabel* Label1 = nullptr;

    TForm1(TComponent* Owner);
};

// The one shared text of the process: the host writes it, both packages show it.
extern PACKAGE AnsiString PublicString_Dorv;

// Shows the shared text in a modal TForm1 and returns once it is closed.
PACKAGE void FBpl1Show();

// The unit's own entries, which every module that requires the package runs
// in its unit table: the first initialization sets the text to "aaa", the
// last finalization releases it.
DECLARE_PACKAGE_UNIT(Fbpl1)
