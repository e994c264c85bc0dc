// The child of "bplinfo --form NAME --png OUT.png FILE": a program of the class
// library that makes a form from its description alone, as a module would make
// it but running none of that module's code, shows it on whatever platform the
// window system runs (bplinfo asks for the offscreen one), and writes what its
// client area shows to a PNG file.
//
//   bplform NAME DESCRIPTION OUT.png
//
// NAME names the description in messages; DESCRIPTION is a file holding it as
// stored. Exit codes: 0 written; 1 the description was refused or the picture
// could not be made or written (the reason on standard error); 2 wrong usage.
#include <vcl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "FormsAutomation.hpp"
#include "platform/ScreenLook.hpp"
#include "text/Cp1251.hpp"

namespace {

// A form is on the screen within milliseconds; one that is not by then never will be.
constexpr auto ShowTimeLimit = std::chrono::seconds(10);

std::string Utf8(const AnsiString& Text) { return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), Text.Length())); }

int Fail(const std::string& Why) {
    std::fprintf(stderr, "%s\n", Why.c_str());
    return 1;
}

int Draw(const AnsiString& Name, const std::string& DescriptionFile, const std::string& Picture) {
    std::ifstream In(DescriptionFile, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (!In.good() && !In.eof()) return Fail("cannot read " + DescriptionFile);
    std::unique_ptr<TForm> Form;
    try {
        Form.reset(FormFromDescription(Application, AnsiString(Bytes.data(), static_cast<int>(Bytes.size())), Name));
        Form->Show();
    } catch (Exception& E) {
        return Fail(Utf8(E.Message));
    }
    // Drawn as the screen shows it: once the window system has exposed it and
    // every event that its showing brought is handled.
    const std::string Window = Utf8(AnsiString(Form->Name));
    const auto Deadline = std::chrono::steady_clock::now() + ShowTimeLimit;
    while (!Vcl::Platform::WindowExposed(Window)) {
        if (std::chrono::steady_clock::now() > Deadline) return Fail("the form " + Window + " was never shown");
        Application->ProcessMessages();
    }
    Application->ProcessMessages();
    Vcl::Platform::TPicture Pixels;
    if (!Vcl::Platform::WindowPicture(Window, Pixels)) return Fail("the form " + Window + " has no window");
    if (const std::string Problem = Vcl::Platform::WritePicture(Pixels, Picture); !Problem.empty())
        return Fail("cannot write " + Picture + ": " + Problem);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (ParamCount() != 3) {
        std::fputs("usage: bplform NAME DESCRIPTION OUT.png\n", stderr);
        return 2;
    }
    return Draw(ParamStr(1), Utf8(ParamStr(2)), Utf8(ParamStr(3)));
}
