#include "Child.hpp"

#include <unistd.h>
#include <vcl.h>

#include <cstdio>

#include "CrashSorting.hpp"
#include "UiScript.hpp"
#include "text/Cp1251.hpp"

namespace LoadFuzz {

namespace {

std::string Utf8(const AnsiString& Text) { return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length())); }

AnsiString Ansi(const std::string& Text) { return AnsiString(Vcl::Utf8ToCp1251(Text).c_str()); }

void SetMessage(TReport& Report, const std::string& Text) {
    std::snprintf(Report.Message, sizeof Report.Message, "%s", Text.c_str());
}

// Said before each step, so that a death is placed.
void SetStage(TReport& Report, const char* Stage) { std::snprintf(Report.Stage, sizeof Report.Stage, "%s", Stage); }

// The mutant loaded, called and unloaded, or refused.
void LoadMutant(const TTarget& Target, const std::string& MutantPath, int Seconds, TReport& Report) {
    try {
        SetStage(Report, "loading");
        const HINST Handle = LoadPackage(Ansi(MutantPath));
        SetStage(Report, "calling");
        if (auto* Procedure = reinterpret_cast<void (*)()>(GetProcAddress(Handle, Target.Procedure.c_str()))) {
            if (Target.Form.empty()) {
                Procedure();
            } else {
                Vcl::Testing::TUiScript Script(Seconds * 1000);
                Script.WhenModal(Target.Form.c_str(),
                                 [](Forms::TCustomForm* Form) { Form->ModalResult = Controls::mrCancel; });
                Script.Run(Procedure);
            }
            SetMessage(Report, "called " + Target.Procedure);
        } else {
            SetMessage(Report, "loaded, without " + Target.Procedure);
        }
        SetStage(Report, "unloading");
        UnloadPackage(Handle);
        Report.Kind = okLoaded;
    } catch (const Exception& E) {
        Report.Kind = okRefused;
        SetMessage(Report, Utf8(E.Message));
    } catch (...) {
        Report.Kind = okRefused;
        SetMessage(Report, "a failure that is no Exception");
    }
}

// What a program does with the module list after an unload: a walk that asks
// every module for a name, and another package loaded and unloaded. What
// fails here with an exception is a failure of the class library.
void AfterTheUnload(const TTarget& Target, const std::string& GoodPackage, TReport& Report) {
    SetStage(Report, "after the unload: asking every module for a name");
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next)
        GetProcAddress(Module->Instance, Target.Procedure.c_str());
    try {
        SetStage(Report, "after the unload: loading a good package");
        const HINST Good = LoadPackage(Ansi(GoodPackage));
        SetStage(Report, "after the unload: unloading the good package");
        UnloadPackage(Good);
    } catch (const Exception& E) {
        Report.Kind = okClassLibrary;
        SetMessage(Report, "the good package failed after the mutant: " + Utf8(E.Message));
    }
    SetStage(Report, ExitStage);
}

}  // namespace

void LoadInChild(const TTarget& Target, const std::string& MutantPath, const std::string& GoodPackage, int Seconds,
                 TReport& Report) {
    SortCrashes(Report, MutantPath);
    alarm(static_cast<unsigned>(Seconds));
    LoadMutant(Target, MutantPath, Seconds, Report);
    AfterTheUnload(Target, GoodPackage, Report);
    throw TChildDone();
}

}  // namespace LoadFuzz
