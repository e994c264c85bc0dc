// bplinfo: what a module of the class library is, needs and exports, read
// from its file alone, and whether it will really leave the process when it
// is unloaded.
//
//   bplinfo [--json] FILE          the whole report
//   bplinfo --form NAME FILE       a form description, as stored
//   bplinfo --form NAME --png OUT.png FILE
//                                  the form drawn as the class library shows
//                                  it, by a child process, from the file alone
//   bplinfo --check [--json] FILE  loads the package for real in a child
//                                  process, unloads it and proves it gone
//   bplinfo --verify FILE          the faults of its unit table alone, for
//                                  the build that has just linked it
//
// Exit codes: 0 done; 1 the file cannot be read or checked; 2 wrong usage;
// 3 (--check) the package stayed in the process after it was unloaded;
// 4 (--verify) its unit table has a fault.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "FormPicture.hpp"
#include "ModuleReport.hpp"
#include "ReportOutput.hpp"
#include "UnloadCheck.hpp"
#include "platform/ProcessImage.hpp"

namespace {

constexpr int Done = 0, Failed = 1, WrongUsage = 2, Stayed = 3, Faulty = 4;

const char* const Usage =
    "usage: bplinfo [--json] FILE\n"
    "       bplinfo --form NAME [--png OUT.png] FILE\n"
    "       bplinfo --check [--json] FILE\n"
    "       bplinfo --verify FILE\n"
    "exit codes: 0 done; 1 the file cannot be read or checked; 2 wrong usage;\n"
    "3 (--check) the package stayed in the process after it was unloaded;\n"
    "4 (--verify) its unit table has a fault\n";

// bplcheck lies beside this program's own file, and so do the packages it
// was installed with, which the modules it reads require.
std::string CheckProgram() { return Vcl::Platform::ExecutableDirectory() + "bplcheck"; }
// So does bplform, which draws a form.
std::string DrawProgram() { return Vcl::Platform::ExecutableDirectory() + "bplform"; }
std::string OwnDirectory() {
    std::string Directory = Vcl::Platform::ExecutableDirectory();
    if (Directory.size() > 1 && Directory.back() == '/') Directory.pop_back();
    return Directory;
}

int Run(int ArgC, char** ArgV) {
    bool Json = false, Check = false, Verify = false;
    const char* Form = nullptr;
    const char* Picture = nullptr;
    const char* File = nullptr;
    for (int I = 1; I < ArgC; ++I) {
        const std::string Argument = ArgV[I];
        if (Argument == "--json") {
            Json = true;
        } else if (Argument == "--check") {
            Check = true;
        } else if (Argument == "--verify") {
            Verify = true;
        } else if (Argument == "--form" && I + 1 < ArgC) {
            Form = ArgV[++I];
        } else if (Argument == "--png" && I + 1 < ArgC) {
            Picture = ArgV[++I];
        } else if (Argument == "--help" || Argument == "-h") {
            std::cout << Usage;
            return Done;
        } else if (Argument.rfind("-", 0) == 0 && Argument != "-" && !File) {
            std::cerr << "bplinfo: unknown option " << Argument << '\n' << Usage;
            return WrongUsage;
        } else if (!File) {
            File = ArgV[I];
        } else {
            std::cerr << "bplinfo: more than one file given\n" << Usage;
            return WrongUsage;
        }
    }
    if (!File || (Form && (Json || Check || Verify)) || (Verify && (Json || Check)) || (Picture && !Form)) {
        std::cerr << Usage;
        return WrongUsage;
    }

    Bplinfo::TModuleReport Report = Bplinfo::ReadModuleReport(File);
    if (Verify) {
        const auto Faults = Bplinfo::FindUnitFaults(Report, {OwnDirectory()});
        for (const Bplinfo::TUnitFault& Fault : Faults) std::cerr << File << ": " << Bplinfo::FaultText(Fault) << '\n';
        return Faults.empty() ? Done : Faulty;
    }
    if (Form) {
        const Bplinfo::TResource* Found = Report.FindForm(Form);
        if (!Found) {
            std::string Forms;
            for (const Bplinfo::TResource& Resource : Report.Resources)
                if (Resource.IsForm) Forms += (Forms.empty() ? "" : ", ") + Resource.Name;
            std::cerr << "bplinfo: " << File << ": no form description " << Form << " ("
                      << (Forms.empty() ? "it has none" : "it has " + Forms) << ")\n";
            return Failed;
        }
        if (Picture) {
            Bplinfo::DrawForm(Report, *Found, Picture, DrawProgram());
            return Done;
        }
        std::cout.write(reinterpret_cast<const char*>(Found->Data.data()),
                        static_cast<std::streamsize>(Found->Data.size()));
        return Done;
    }
    if (Check) {
        const Bplinfo::TUnloadCheck Result = Bplinfo::CheckUnload(Report, CheckProgram());
        if (Json)
            std::cout << Bplinfo::ToJson(Result).dump(2) << '\n';
        else
            Bplinfo::WriteText(std::cout, Result);
        if (Result.Stayed()) return Stayed;
        return Result.Loaded && Result.Unloaded ? Done : Failed;
    }
    Report.UnitFaults = Bplinfo::FindUnitFaults(Report, {OwnDirectory()});
    if (Json)
        std::cout << Bplinfo::ToJson(Report).dump(2) << '\n';
    else
        Bplinfo::WriteText(std::cout, Report);
    return Done;
}

}  // namespace

int main(int ArgC, char** ArgV) {
    try {
        const int Code = Run(ArgC, ArgV);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "bplinfo: cannot write the report\n";
            return Failed;
        }
        return Code;
    } catch (const Bplinfo::EReadError& E) {
        std::cerr << "bplinfo: " << E.what() << '\n';
        return Failed;
    } catch (const std::exception& E) {
        std::cerr << "bplinfo: " << E.what() << '\n';
        return Failed;
    }
}
