// Unit Fviewer: a window that lists the modules of the process and reaches the
// host's value through the module list. The package's main unit, ModuleViewer,
// has no source: the build writes its entries, the unit table (the first
// package's Fbpl1 included) and the entry point.
#pragma once

#include <vcl.h>

class TViewerForm : public TForm {
public:  // published: bound by name from the form description
    TLabel* ModulesLabel = nullptr;
    TLabel* ValueLabel = nullptr;
    TButton* Bt_Refresh = nullptr;
    TButton* Bt_Get = nullptr;
    TButton* Bt_Set = nullptr;
    void Bt_RefreshClick(TObject* Sender);
    void Bt_GetClick(TObject* Sender);
    void Bt_SetClick(TObject* Sender);

    TViewerForm(TComponent* Owner);
};

// The viewer, modally; the second shows the shared text of the first package too.
void FBpl2Show();
void FBpl2Show2();
