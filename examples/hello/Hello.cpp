// Hello.bpl, the shortest complete package: one unit, Hello, with a window.
// The build writes the rest: the unit table, the entry point, PACKAGEINFO.
#include <vcl.h>

#include <memory>

class THelloForm : public TForm {
public:  // published: bound by name from the form description
    TLabel* Label1 = nullptr;

    THelloForm(TComponent* Owner) : TForm(Owner) { ReadForm({PublishedField("Label1", Label1)}); }
};

void HelloShow() {
    const std::unique_ptr<THelloForm> Form(new THelloForm(Application));
    Form->ShowModal();
}

PACKAGE_EXPORT("@HelloShow$qqrv", HelloShow);
