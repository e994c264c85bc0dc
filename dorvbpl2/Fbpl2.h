// Unit Fbpl2: the second display form, which reaches back into the host.
#pragma once

#include <vcl.h>

class TForm2 : public TForm {
public:  // published: bound by name from the form description
    TLabel* Label1 = nullptr;
    TButton* Bt_Get = nullptr;
    TButton* Bt_Set = nullptr;
    void Bt_GetClick(TObject* Sender);
    void Bt_SetClick(TObject* Sender);

    TForm2(TComponent* Owner);
};

// Show a modal TForm2 with its designed label, or with the shared text.
void FBpl2Show();
void FBpl2Show2();
