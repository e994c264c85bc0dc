// Unit Fmain: the main window, its three commands, and the host's test value.
#pragma once

#include <vcl.h>

class TF_Main : public TForm {
public:  // published: bound by name from the form description
    TButton* Bt_RtBpl = nullptr;
    TButton* Bt_DynBpl = nullptr;
    TButton* Bt_DynBpl2 = nullptr;
    void Bt_RtBplClick(TObject* Sender);
    void Bt_DynBplClick(TObject* Sender);
    void Bt_DynBpl2Click(TObject* Sender);

    TF_Main(TComponent* Owner);
};

extern TF_Main* F_Main;

// The host's test value, which the second package reads and writes by
// finding these two among the loaded modules' exports.
int Test_Get();
void Test_Set(int Value);
