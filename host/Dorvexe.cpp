// Dorvexe, the host program: its entry. Its unit table, written by the build,
// runs the class library's units first, then Fbpl1 through the import from the
// first package, then the program's own Leupfun and Fmain: the shared text has
// its first value before the main window exists.
#include <vcl.h>

#include "Fmain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        Application->CreateForm(&F_Main);
        Application->Run();
    } catch (Exception& E) {
        Application->ShowException(&E);
    }
    return 0;
}
