// Loader PACKAGE PROCEDURE, the shortest host: it loads the package by name,
// calls its procedure (exported as "@PROCEDURE$qqrv") and unloads it again,
// also when the procedure fails.
#include <vcl.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        const HINST Package = LoadPackage(ParamStr(1));
        auto* Procedure = reinterpret_cast<void (*)()>(GetProcAddress(Package, ("@" + ParamStr(2) + "$qqrv").c_str()));
        try {
            if (Procedure) Procedure();
        } catch (...) {
            UnloadPackage(Package);
            throw;
        }
        UnloadPackage(Package);
        if (!Procedure) throw Exception(ParamStr(1) + " exports no procedure " + ParamStr(2));
        std::printf("%s called, %s unloaded\n", ParamStr(2).c_str(), ParamStr(1).c_str());
    } catch (Exception& E) {
        std::fprintf(stderr, "Loader: %s\n", E.Message.c_str());
        return 1;
    }
    return 0;
}
