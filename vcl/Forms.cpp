/*
 * Runs forms as top-level windows, shown modeless or modal, together with the application and
 * screen objects around them. Initialize starts the window system and makes Screen and
 * Application; forms enter themselves in Screen, and the first one passed to FormCreated becomes
 * the main form that Run shows. ShowModal runs a nested event loop, and ModalStack records the
 * open modal windows, so that Terminate can end each loop and the automation functions can find
 * the innermost window. Events from the window system enter through TControlEvents and Guarded,
 * which hands exceptions to HandleCurrentException. Finalize takes everything down in reverse.
 */
#include "Forms.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "text/Cp1251.hpp"
#include "Sysinit.hpp"
#include "Vcl50.hpp"
#include "Windows.hpp"
#include "exceptions/CurrentException.hpp"
#include "ControlEvents.hpp"
#include "FormBinder.hpp"
#include "FormsAutomation.hpp"
#include "MainThread.hpp"
#include "PlatformText.hpp"
#include "platform/Widgets.hpp"
#include "resources/IconImage.hpp"

namespace Forms {

using System::AnsiString;
namespace Platform = Vcl::Platform;

// Both are null before Initialize and after Finalize, and forms may exist without them, which is
// why the code below tests them before use.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// This table and the next must stay above CustomFormClass, whose entries refer to them: objects in
// one source file are initialized in the order of their definition.
const Classes::TTypeInfo PositionInfo{Classes::tkEnumeration,
                                      "TPosition",
                                      {{poDesigned, "poDesigned"},
                                       {poDefault, "poDefault"},
                                       {poDefaultPosOnly, "poDefaultPosOnly"},
                                       {poDefaultSizeOnly, "poDefaultSizeOnly"},
                                       {poScreenCenter, "poScreenCenter"},
                                       {poDesktopCenter, "poDesktopCenter"},
                                       {poMainFormCenter, "poMainFormCenter"},
                                       {poOwnerFormCenter, "poOwnerFormCenter"}}};

const Classes::TTypeInfo BorderStyleInfo{Classes::tkEnumeration,
                                         "TFormBorderStyle",
                                         {{bsNone, "bsNone"},
                                          {bsSingle, "bsSingle"},
                                          {bsSizeable, "bsSizeable"},
                                          {bsDialog, "bsDialog"},
                                          {bsToolWindow, "bsToolWindow"},
                                          {bsSizeToolWin, "bsSizeToolWin"}}};

// Hands the exception being handled to the application object; what it
// cannot handle is written to standard error. Every entry from the window
// system ends in this, so that no exception crosses Qt's frames.
void HandleCurrentException(System::TObject* Sender) noexcept;

namespace {

// The modal windows, innermost last: a form in ShowModal, or null for a
// message box.
std::vector<TCustomForm*> ModalStack;

// Keeps one entry on ModalStack for the life of a scope, so that it also goes when an exception
// ends the modal state.
class TModalEntry {
public:
    explicit TModalEntry(TCustomForm* Form) : Form(Form) { ModalStack.push_back(Form); }
    ~TModalEntry() {
        // Searched from the end, because several entries may be equal: with two message boxes open
        // there are two nulls, and the innermost must go. The search may also find nothing, since
        // a form's destructor removes its entries itself.
        const auto Found = std::find(ModalStack.rbegin(), ModalStack.rend(), Form);
        // Found is a reverse iterator, whose base lies one element further on; stepping once more
        // before taking the base gives the element found.
        if (Found != ModalStack.rend()) ModalStack.erase(std::next(Found).base());
    }
    TModalEntry(const TModalEntry&) = delete;
    TModalEntry& operator=(const TModalEntry&) = delete;

private:
    TCustomForm* Form;
};

AnsiString Ansi(const std::string& Utf8) { return AnsiString(Vcl::Utf8ToCp1251(Utf8).c_str()); }

std::string Utf8(const AnsiString& Text) {
    return Vcl::Cp1251ToUtf8(std::string_view(Text.c_str(), static_cast<std::size_t>(Text.Length())));
}

// "\r\n" and a lone "\r" become "\n", the screen's line break.
AnsiString ScreenLines(const AnsiString& Text) {
    std::string Out;
    const char* P = Text.c_str();
    for (int I = 0; I < Text.Length(); ++I) {
        if (P[I] == '\r') {
            Out += '\n';
            // Skips the second half of a pair, so "a\r\nb\rc" becomes "a\nb\nc" with one break for
            // each.
            if (I + 1 < Text.Length() && P[I + 1] == '\n') ++I;
        } else {
            Out += P[I];
        }
    }
    return AnsiString(Out.data(), static_cast<int>(Out.size()));
}

// Where no application object can show it, a failure is written out.
void Report(const AnsiString& Message) { std::fprintf(stderr, "%s\n", Utf8(Message).c_str()); }

// To be called inside a handler only. Describing the exception may itself fail, for instance for
// want of memory; then a fixed text that needs no allocation is written.
void ReportCurrentException() noexcept {
    try {
        std::fprintf(stderr, "%s\n", Vcl::DescribeCurrentException().Text.c_str());
    } catch (...) {
        std::fprintf(stderr, "An exception that could not be described\n");
    }
}

// Runs Body and lets nothing out of it. Sender is what the application's exception handler is told
// as the source.
template <class F>
void Guarded(System::TObject* Sender, F&& Body) noexcept {
    try {
        Body();
    } catch (...) {
        HandleCurrentException(Sender);
    }
}

}  // namespace

void HandleCurrentException(System::TObject* Sender) noexcept {
    try {
        // With no application object the exception is thrown again, just to reach the handler
        // below, which writes it out. The same handler takes what HandleException itself throws.
        // Without an exception in flight this line would end the program, so call it from a
        // handler only.
        if (!Application) throw;
        Application->HandleException(Sender);
    } catch (...) {
        ReportCurrentException();
    }
}

// ------------------------------------------------------------- TCustomForm

namespace {

const char* const WindowsRule = "windows are made and shown on the main thread only";

// Before its base classes make a widget or enter it into its owner. Only
// texts of its own are made on the other thread: a text's count is not atomic.
Classes::TComponent* OwnerOnMainThread(Classes::TComponent* AOwner) {
    Vcl::RequireMainThread<Controls::EInvalidOperation>([] { return AnsiString("The constructor of a form"); },
                                                        WindowsRule);
    return AOwner;
}

}  // namespace

TCustomForm::TCustomForm(Classes::TComponent* AOwner)
    : TWinControl(OwnerOnMainThread(AOwner), Platform::TWidgetKind::Form) {
    // Set directly: a new form starts hidden, and neither a window call nor an event is due yet.
    FVisible = false;
    SetBounds(0, 0, 320, 240);
    if (Screen) Screen->FForms.push_back(this);
}

TCustomForm::~TCustomForm() {
    SetState(Classes::csDestroying, true);
    if (FModalLoop) FModalLoop->Quit();
    // From here on nothing global may still point to the form: the screen's list, the modal stack
    // and the main form are cleared of it before its memory goes.
    if (Screen) {
        auto& List = Screen->FForms;
        List.erase(std::remove(List.begin(), List.end(), this), List.end());
    }
    ModalStack.erase(std::remove(ModalStack.begin(), ModalStack.end(), this), ModalStack.end());
    if (Application && Application->FMainForm == this) Application->FMainForm = nullptr;
    // The widget is hidden directly and not through Hide, so OnHide is not raised for a form being
    // destroyed.
    Platform::SetWidgetVisible(FWidget, false);
}

void TCustomForm::ReadForm(std::initializer_list<Classes::TPublishedItem> Items) {
    // The description is found by the class name in capitals: a TForm1 reads the resource TFORM1.
    const AnsiString ResourceName = ClassName().UpperCase();
    ReadForm(ResourceName.c_str(), Items);
}

void TCustomForm::ReadForm(const char* ResourceName, std::initializer_list<Classes::TPublishedItem> Items) {
    // During construction typeid gives the class whose constructor is running. Called from a
    // derived form's constructor, this finds the module of that class and not the one that holds
    // TCustomForm.
    const Windows::HMODULE Module = Windows::FindModuleOf(&typeid(*this));
    Vcl::FormReader::ReadFormResource(this, Module, ResourceName, Items.begin(), Items.size());
    // After the reading, because the description is what may set OnCreate, and so that the handler
    // finds its components ready. An exception in the handler is reported and the form still
    // counts as created.
    if (OnCreate) Guarded(this, [this] { OnCreate(this); });
}

// While loading, SetVisible only stores the wish to be shown. Here it is carried out; FVisible is
// reset first, as SetVisible would otherwise see no change and return.
void TCustomForm::Loaded() {
    TWinControl::Loaded();
    if (FVisible) {
        FVisible = false;
        SetVisible(true);
    }
}

// Setting no parent is accepted and does nothing.
void TCustomForm::SetParent(Controls::TWinControl* AParent) {
    if (AParent) throw Controls::EInvalidOperation("A form cannot have a parent: " + Name + " is a window of its own");
}

// The form's Width and Height include this allowance for the frame, and the client size is what
// remains. A form of 320 by 240 with a frame has a client area of 312 by 212, one without has the
// full 320 by 240.
int TCustomForm::FrameWidth() const noexcept { return FBorderStyle == bsNone ? 0 : 8; }

int TCustomForm::FrameHeight() const noexcept { return FBorderStyle == bsNone ? 0 : 28; }

int TCustomForm::GetClientWidth() const { return std::max(FWidth - FrameWidth(), 0); }

int TCustomForm::GetClientHeight() const { return std::max(FHeight - FrameHeight(), 0); }

// The widget is given the client size, not the outer one, but the form's own left and top.
void TCustomForm::UpdateWidgetGeometry() {
    Platform::SetWidgetGeometry(FWidget, FLeft, FTop, GetClientWidth(), GetClientHeight());
}

// OnResize stays silent while the form is read, when its handler would meet components that are
// not there yet.
void TCustomForm::Resized() {
    TWinControl::Resized();
    if (!Loading() && OnResize) OnResize(this);
}

// Takes a size reported by the window system. It is ignored while loading, and when it is the size
// the form already has, so that it does not raise OnResize again.
void TCustomForm::WindowResized(int ClientWidthNow, int ClientHeightNow) {
    if (Loading() || (ClientWidthNow == GetClientWidth() && ClientHeightNow == GetClientHeight())) return;
    // The window is already that size: only the control follows.
    FWidth = ClientWidthNow + FrameWidth();
    FHeight = ClientHeightNow + FrameHeight();
    Resized();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    Platform::TBorder Border = Platform::TBorder::Sizeable;
    switch (Value) {
    case bsNone: Border = Platform::TBorder::None; break;
    case bsSingle:
    case bsDialog: Border = Platform::TBorder::Fixed; break;
    case bsToolWindow: Border = Platform::TBorder::Tool; break;
    case bsSizeToolWin: Border = Platform::TBorder::SizeableTool; break;
    case bsSizeable: break;
    }
    Platform::SetWindowBorder(FWidget, Border);
    // The outer size stays as it is, so going to or from bsNone changes the client area by the
    // frame allowance; the widget and the aligned controls must follow.
    UpdateWidgetGeometry();
    Realign();
}

// Moves the form only for the centring positions; any other leaves it where it is. A form of 320
// by 240 centred over one of 800 by 600 at (100, 50) goes to 100 + 240 = 340 and 50 + 180 = 230.
void TCustomForm::PlaceForShowing() {
    const TCustomForm* Over = nullptr;
    switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter: break;
    case poOwnerFormCenter:
        // An owner that is no form, such as the application, gives null here; the main form then
        // takes its place, and failing that the screen.
        Over = dynamic_cast<TCustomForm*>(static_cast<Classes::TComponent*>(Owner));
        if (!Over && Application) Over = Application->FMainForm;
        break;
    case poMainFormCenter:
        if (Application) Over = Application->FMainForm;
        break;
    default: return;
    }
    // The main form itself cannot be centred over itself; it is centred on the screen.
    if (Over == this) Over = nullptr;
    int AreaLeft = 0, AreaTop = 0, AreaWidth = 0, AreaHeight = 0;
    if (Over) {
        AreaLeft = Over->FLeft;
        AreaTop = Over->FTop;
        AreaWidth = Over->FWidth;
        AreaHeight = Over->FHeight;
    } else {
        Platform::ScreenSize(AreaWidth, AreaHeight);
    }
    SetBounds(AreaLeft + (AreaWidth - FWidth) / 2, AreaTop + (AreaHeight - FHeight) / 2, FWidth, FHeight);
}

void TCustomForm::SetVisible(bool Value) {
    Vcl::RequireMainThread<Controls::EInvalidOperation>([&] { return ClassName() + (Value ? ".Show" : ".Hide"); },
                                                        WindowsRule);
    if (Value == FVisible) return;
    if (Loading()) {
        FVisible = Value;  // shown once read
        return;
    }
    if (Value) {
        // Placed before OnShow, so that the handler sees the final position and may still change
        // it. The window appears only after the handler has run, and if the handler throws,
        // FVisible is still false.
        PlaceForShowing();
        if (OnShow) OnShow(this);
        FVisible = true;
        VisibleChanged();
        Platform::ActivateWindow(FWidget);
    } else {
        // OnHide comes after the window has gone, the mirror image of showing.
        FVisible = false;
        VisibleChanged();
        if (OnHide) OnHide(this);
    }
}

void TCustomForm::VisibleChanged() { Platform::SetWidgetVisible(FWidget, FVisible); }

// A hidden form is shown and activated by SetVisible; a shown one is brought
// to the front.
void TCustomForm::Show() {
    Vcl::RequireMainThread<Controls::EInvalidOperation>([&] { return ClassName() + ".Show"; }, WindowsRule);
    if (FVisible)
        Platform::ActivateWindow(FWidget);
    else
        SetVisible(true);
}

void TCustomForm::Hide() { SetVisible(false); }

// While the form is modal, any result but mrNone makes the loop return to ShowModal, which then
// decides whether the form may close. Otherwise the value is only stored.
void TCustomForm::SetModalResult(Controls::TModalResult Value) {
    FModalResult = Value;
    if (FModalLoop && Value != Controls::mrNone) FModalLoop->Quit();
}

// True unless a handler of OnCloseQuery clears the flag.
bool TCustomForm::CloseQuery() {
    bool CanClose = true;
    if (OnCloseQuery) OnCloseQuery(this, CanClose);
    return CanClose;
}

void TCustomForm::Close() {
    // A modal form is not closed here: ShowModal asks CloseQuery and OnClose once its loop
    // returns. Asking here too would raise both events twice.
    if (FModalLoop) {
        SetModalResult(Controls::mrCancel);
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction Action = caHide;
    if (OnClose) OnClose(this, Action);
    if (Action == caNone) return;
    // For the main form, closing ends the application whatever action was chosen, as long as it
    // was not caNone.
    if (Application && Application->FMainForm == this) {
        Hide();
        Application->Terminate();
    } else if (Action == caFree) {
        Hide();
        Release();
    } else {
        Hide();
    }
}

// Deletes the form later, from the event loop, so that a handler of the form may call it and still
// return into a living object. The flag keeps a second call from queuing a second delete.
void TCustomForm::Release() {
    if (FReleased) return;
    FReleased = true;
    // Queued on the form's own widget: if the form goes first, so does the call.
    Platform::QueueCall(FWidget, [this] { delete this; });
}

// Shows the form and returns its result once it may close. It needs a form that is enabled, hidden
// and not already modal.
int TCustomForm::ShowModal() {
    Vcl::RequireMainThread<Controls::EInvalidOperation>([&] { return ClassName() + ".ShowModal"; }, WindowsRule);
    if (FVisible || FModalLoop)
        throw Controls::EInvalidOperation("Cannot make a visible window modal: " + Name + " is already shown");
    if (!FEnabled) throw Controls::EInvalidOperation("Cannot make a disabled window modal: " + Name);
    // The order of these locals matters: they are destroyed in reverse, so Restore detaches and
    // hides the form while the stack entry and the loop still exist.
    Platform::TEventLoop Loop;
    TModalEntry Entry(this);
    FModalResult = Controls::mrNone;
    FModalLoop = &Loop;
    // Whatever way the loop is left, the form is hidden and modeless again.
    struct TRestore {
        TCustomForm* Form;
        ~TRestore() {
            // Cleared before Hide, so that code run by OnHide no longer reaches a loop that is
            // over.
            Form->FModalLoop = nullptr;
            try {
                // Caught here, since an exception leaving a destructor would end the program.
                Form->Hide();
            } catch (...) {
                HandleCurrentException(Form);
            }
            // Only after the hide: Qt releases the other windows when a
            // window that is modal at that moment hides.
            Platform::SetWindowModal(Form->FWidget, false);
        }
    } Restore{this};
    // Before the form is shown, so that the window is modal from the moment it appears.
    Platform::SetWindowModal(FWidget, true);
    Show();
    for (;;) {
        // The loop runs only while there is nothing to decide. A result set in OnShow, before the
        // loop ever ran, is thus seen at once instead of waiting for a Quit that has already
        // passed.
        if (FModalResult == Controls::mrNone && !(Application && Application->FTerminated)) Loop.Run();
        if (Application && Application->FTerminated) {
            // Termination overrides the form: neither OnCloseQuery nor OnClose is asked, and the
            // caller gets mrCancel.
            FModalResult = Controls::mrCancel;
            break;
        }
        if (FModalResult == Controls::mrNone) continue;
        if (!CloseQuery()) {
            // The refused result must be cleared; left in place, it would keep the loop from
            // running and the question would be put again without end.
            FModalResult = Controls::mrNone;
            continue;
        }
        TCloseAction Action = caHide;
        if (OnClose) OnClose(this, Action);
        // OnClose can refuse as well, and the form stays modal just as after a refused CloseQuery.
        if (Action == caNone) {
            FModalResult = Controls::mrNone;
            continue;
        }
        break;
    }
    return FModalResult;
}

// ------------------------------------------------------------------- TForm

TForm::TForm(Classes::TComponent* AOwner) : TCustomForm(AOwner) {}

TForm::~TForm() = default;

namespace {

using Classes::Published;

// The root of a description; it is never created by one.
const Classes::TPublishedClass<TCustomForm, Controls::TWinControl, Classes::pcAcceptsControls> CustomFormClass(
    "TCustomForm", {
                       Published<&TCustomForm::ClientWidth>("ClientWidth"),
                       Published<&TCustomForm::ClientHeight>("ClientHeight"),
                       Published<&TCustomForm::Position>("Position", PositionInfo),
                       Published<&TCustomForm::BorderStyle>("BorderStyle", BorderStyleInfo),
                       Published<&TCustomForm::PixelsPerInch>("PixelsPerInch"),
                       Published<&TCustomForm::TextHeight>("TextHeight"),
                       Published<&TCustomForm::OldCreateOrder>("OldCreateOrder"),
                       Published<&TCustomForm::OnCreate>("OnCreate"),
                       Published<&TCustomForm::OnShow>("OnShow"),
                       Published<&TCustomForm::OnHide>("OnHide"),
                       Published<&TCustomForm::OnResize>("OnResize"),
                   });

const Classes::TPublishedClass<TForm, TCustomForm, Classes::pcAcceptsControls> FormClass("TForm", {});

}  // namespace

TCustomForm* GetParentForm(Controls::TControl* Control) {
    if (!Control) return nullptr;
    while (Control->Parent) Control = Control->Parent;
    // Null when the outermost parent is no form, as for a control that has not been placed on one
    // yet.
    return dynamic_cast<TCustomForm*>(Control);
}

// ----------------------------------------------------------------- TScreen

TScreen::TScreen(Classes::TComponent* AOwner) : TComponent(AOwner) {}

TScreen::~TScreen() = default;

// Valid indices run from 0 to the number of forms less one; anything else raises ERangeError.
TCustomForm* TScreen::GetForm(int Index) const {
    if (Index < 0 || Index >= GetFormCount())
        throw Sysutils::ERangeError("Form index " + Sysutils::IntToStr(Index) + " out of bounds (" +
                                    Sysutils::IntToStr(GetFormCount()) + " forms)");
    return FForms[static_cast<std::size_t>(Index)];
}

int TScreen::GetWidth() const {
    int W = 0, H = 0;
    Platform::ScreenSize(W, H);
    return W;
}

int TScreen::GetHeight() const {
    int W = 0, H = 0;
    Platform::ScreenSize(W, H);
    return H;
}

// ------------------------------------------------------------ TApplication

TApplication::TApplication(Classes::TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() {
    // While the application is whole: the forms talk to it as they go.
    DestroyComponents();
}

AnsiString TApplication::GetExeName() const {
    char Path[4096];
    const Windows::DWORD Length = Windows::GetModuleFileNameA(Sysinit::MainInstance(), Path, sizeof Path);
    // When the module has no path to give, the program's first argument is used instead.
    return Length ? AnsiString(Path, static_cast<int>(Length)) : System::ParamStr(0);
}

AnsiString TApplication::GetTitle() const {
    if (FTitleSet) return FTitle;
    const AnsiString File = Sysutils::ExtractFileName(GetExeName());
    // Without a title of its own the application goes by its file name up to the last dot:
    // "app.exe" gives "app". The search stops before the first character, so ".tool" stays whole.
    for (int P = File.Length(); P > 1; --P)
        if (File.c_str()[P - 1] == '.') return File.SubString(1, P - 1);
    return File;
}

void TApplication::SetTitle(const AnsiString& Value) {
    FTitle = Value;
    // Remembered apart from the text, so that a title set to an empty text stays empty and does
    // not fall back to the file name.
    FTitleSet = true;
}

void TApplication::Initialize() {
    const Windows::HMODULE Program = Sysinit::MainInstance();
    if (!Program) return;
    const Windows::HRSRC Info = Windows::FindResourceA(Program, "MAINICON", Windows::RT_GROUP_ICON);
    if (!Info) return;
    const auto* Data = static_cast<const unsigned char*>(Windows::LockResource(Windows::LoadResource(Program, Info)));
    Vcl::TIconImage Icon;
    // An icon that cannot be read leaves the windows without one.
    if (Data && !Vcl::ReadIcon(Data, Windows::SizeofResource(Program, Info), Icon))
        Platform::SetApplicationIcon(Icon.Width, Icon.Height, Icon.Pixels);
}

void TApplication::FormCreated(Classes::TComponent* Instance) {
    // The first form wins, and other components are passed over. After the main form is destroyed
    // the place is free again.
    if (!FMainForm)
        if (auto* Form = dynamic_cast<TCustomForm*>(Instance)) FMainForm = Form;
}

void TApplication::Run() {
    if (!FMainForm) return;
    // Clears the loop pointer and the flag on every way out, an exception included, so that Run
    // can be called again and FRunLoop never points to a loop that has gone.
    struct TReset {
        TApplication* App;
        ~TReset() {
            App->FRunLoop = nullptr;
            App->FTerminated = false;
        }
    } Reset{this};
    // Terminate was called before Run, perhaps while the forms were made: the main form is not
    // shown, and Reset takes the flag back.
    if (FTerminated) return;
    FMainForm->Show();
    Platform::TEventLoop Loop;
    FRunLoop = &Loop;
    while (!FTerminated) Loop.Run();
}

void TApplication::Terminate() {
    // Set before the loops are told to quit, because Run and ShowModal test it when their loops
    // return, and ShowModal would otherwise go on waiting for a result.
    FTerminated = true;
    if (FRunLoop) FRunLoop->Quit();
    // Nested modal forms each run a loop of their own, so all of them must be ended. Null entries
    // stand for message boxes and are passed over.
    for (TCustomForm* Form : ModalStack)
        if (Form && Form->FModalLoop) Form->FModalLoop->Quit();
}

void TApplication::ProcessMessages() { Platform::ProcessEvents(); }

void TApplication::HandleException(System::TObject* Sender) {
    // Does nothing outside a handler, where the rethrow below would end the program.
    if (!std::current_exception()) return;
    const auto Handle = [this, Sender](Sysutils::Exception* E) {
        if (OnException)
            OnException(Sender, E);
        else
            ShowException(E);
    };
    try {
        // Thrown again only to sort it by type. An exception of the library goes to the handler as
        // it is; any other is described in a substitute.
        throw;
    } catch (Sysutils::Exception& E) {
        Handle(&E);
    } catch (...) {
        const Vcl::TExceptionReport Report = Vcl::DescribeCurrentException();
        const AnsiString Type = Ansi(Report.TypeName.empty() ? "of an unknown type" : Report.TypeName);
        Sysutils::Exception Shown(Report.Kind == Vcl::TExceptionReport::Standard
                                      ? "An exception of the C++ class " + Type + " was raised: " + Ansi(Report.Text)
                                      : "An exception of the C++ type " + Type +
                                            " was raised, which carries no message");
        // Shown lives on this stack frame: a handler of OnException may read it but must not keep
        // the pointer.
        Handle(&Shown);
    }
}

void TApplication::ShowException(Sysutils::Exception* E) {
    if (!E) return;
    // Before the window system has started, or after it has stopped, no box can be shown, so the
    // message goes to standard error.
    if (!Platform::ApplicationStarted()) {
        Report(E->Message);
        return;
    }
    // The null entry marks the box as the innermost modal window. ModalForm gives null for as long
    // as it is there, even with a modal form below it.
    TModalEntry Entry(nullptr);
    Platform::RunMessageBox(Vcl::Bytes(GetTitle()), Vcl::Bytes(ScreenLines(E->Message)));
}

// -------------------------------------------------------------- automation

TCustomForm* ModalForm() { return ModalStack.empty() ? nullptr : ModalStack.back(); }

// The entry alone is not enough, since it is made before the box opens and outlives its closing;
// the platform is asked as well.
bool MessageBoxShown() { return !ModalStack.empty() && !ModalStack.back() && Platform::MessageBoxOpen(); }

AnsiString MessageBoxText() {
    if (!MessageBoxShown()) return AnsiString();
    std::string Out;
    // Gives back the line breaks that ScreenLines took out: "a\nb" becomes "a\r\nb". A lone "\r"
    // of the original message also comes back as a pair.
    for (const char C : Platform::MessageBoxText()) {
        if (C == '\n') Out += '\r';
        Out += C;
    }
    return Vcl::FromBytes(Out);
}

AnsiString MessageBoxTitle() { return MessageBoxShown() ? Vcl::FromBytes(Platform::MessageBoxTitle()) : AnsiString(); }

bool CloseMessageBox() { return MessageBoxShown() && Platform::CloseMessageBox(); }

bool UserClick(Controls::TControl* Control) { return Control && Platform::ClickWidget(Control->Handle()); }

// Sends a request to the window instead of calling Close, as a user would.
void UserClose(TCustomForm* Form) {
    if (Form) Platform::RequestClose(Form->Handle());
}

void UserResize(TCustomForm* Form, int ClientWidth, int ClientHeight) {
    if (Form) Platform::ResizeWindow(Form->Handle(), ClientWidth, ClientHeight);
}

TForm* FormFromDescription(Classes::TComponent* Owner, const AnsiString& Description, const AnsiString& Name) {
    // Held by a unique_ptr during the reading, so a description that fails leaves no half-made
    // form behind. On success the caller receives the pointer.
    std::unique_ptr<TForm> Form(new TForm(Owner));
    Vcl::FormReader::ReadUnboundForm(Form.get(), reinterpret_cast<const unsigned char*>(Description.c_str()),
                                     static_cast<std::size_t>(Description.Length()), Name.c_str());
    return Form.release();
}

// ------------------------------------------------------------- unit Forms

namespace {
System::TUnitCounter UnitCounter;
}

// The first initialization makes the window system's application object and
// then Application; the last finalization frees them in reverse.
void Initialize() {
    // Only the first of several calls goes on; the others are merely counted.
    if (!UnitCounter.Initialize()) return;
    try {
        if (const std::string Problem = Platform::StartApplication(); !Problem.empty())
            throw Sysutils::Exception(Vcl::FromBytes(Problem));
        Screen = new TScreen(nullptr);
        Application = new TApplication(nullptr);
    } catch (...) {
        // Undoes what was done so far, the count included, so that a later call can start afresh.
        // Application needs no reset, as making it is the last step and it is still null if that
        // failed.
        delete Screen;
        Screen = nullptr;
        Platform::StopApplication();
        UnitCounter.Finalize();
        throw;
    }
}

void Finalize() {
    if (!UnitCounter.Finalize()) return;
    // Application keeps its value while the object is being deleted, because its destructor
    // destroys the forms it owns and they still use the global pointer.
    TApplication* App = Application;
    try {
        delete App;
    } catch (...) {
        ReportCurrentException();
    }
    Application = nullptr;
    // After the application, since each form takes itself off the screen's list as it is
    // destroyed.
    delete Screen;
    Screen = nullptr;
    Platform::StopApplication();
}

}  // namespace Forms

namespace Controls {

// Called by the window system for any control; only forms act on it.
void TControlEvents::Resized(int Width, int Height) noexcept {
    auto* Form = dynamic_cast<Forms::TCustomForm*>(Control);
    if (Form) Forms::Guarded(Form, [&] { Form->WindowResized(Width, Height); });
}

void TControlEvents::CloseRequested() noexcept {
    auto* Form = dynamic_cast<Forms::TCustomForm*>(Control);
    // The same path as a call of Close in code, so a modal form is cancelled and any other goes
    // through its close events.
    if (Form) Forms::Guarded(Form, [&] { Form->Close(); });
}

}  // namespace Controls
