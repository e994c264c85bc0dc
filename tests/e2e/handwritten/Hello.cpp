// Hello.bpl in the old form, which still builds: its own unit table, entry point and exports of
// its units' entries, with a manifest of its own (Hello.res.json).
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

// The package's own start-up and interface units, whose entries only count, and Hello.
PACKAGE_SYSTEM_UNITS
COUNTER_ONLY_UNIT(Hello)

namespace {
const PackageUnitEntry UnitRows[] = {PACKAGE_SYSTEM_ROWS, UNIT_ENTRIES(Hello)};
}

int WINAPI DllEntryPoint(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) { return 1; }

PACKAGE_UNIT_TABLE(UnitRows);
PACKAGE_EXPORT("@HelloShow$qqrv", HelloShow);
PACKAGE_EXPORT("@@Hello@Initialize", Hello::Initialize);
PACKAGE_EXPORT("@@Hello@Finalize", Hello::Finalize);
