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

void SetMessage(TReport& Report, const std::string& Text) {
    std::snprintf(Report.Message, sizeof Report.Message, "%s", Text.c_str());
}

}  // namespace

void LoadInChild(const TTarget& Target, const std::string& MutantPath, int Seconds, TReport& Report) {
    SortCrashes(Report, MutantPath);
    alarm(static_cast<unsigned>(Seconds));
    try {
        const HINST Handle = LoadPackage(AnsiString(Vcl::Utf8ToCp1251(MutantPath).c_str()));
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
        UnloadPackage(Handle);
        Report.Kind = okLoaded;
    } catch (const Exception& E) {
        Report.Kind = okRefused;
        SetMessage(Report, Utf8(E.Message));
    } catch (...) {
        Report.Kind = okRefused;
        SetMessage(Report, "a failure that is no Exception");
    }
    _exit(0);
}

}  // namespace LoadFuzz
