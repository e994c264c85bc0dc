// Unit Forms: forms built from their form descriptions, the application
// object and the screen.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "Classes.hpp"
#include "Controls.hpp"
#include "Graphics.hpp"

namespace Vcl::Platform {
class TEventLoop;
}

namespace Forms {

enum TPosition {
    poDesigned,         // Left and Top as given
    poDefault,          // here the same as poDesigned: the program decides, not the window manager
    poDefaultPosOnly,   // likewise
    poDefaultSizeOnly,  // likewise
    poScreenCenter,     // centred on the screen whenever shown
    poDesktopCenter,    // likewise
    poMainFormCenter,   // centred over the main form (the screen without one)
    poOwnerFormCenter,  // centred over the owning form, else as poMainFormCenter
};
extern VCL_PACKAGE const Classes::TTypeInfo PositionInfo;

// bsNone has no frame; every other style has the frame of the platform that
// the form descriptions were made on (see TCustomForm).
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
extern VCL_PACKAGE const Classes::TTypeInfo BorderStyleInfo;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
typedef std::function<void(System::TObject* Sender, TCloseAction& Action)> TCloseEvent;
typedef std::function<void(System::TObject* Sender, bool& CanClose)> TCloseQueryEvent;

// A top-level window.
//
// Width and Height are the outer size as the form was designed, on a platform
// whose window frame took 8 pixels of the width and 28 of the height. The
// client area is laid out as Width - 8 by Height - 28, exactly, and the window
// manager adds whatever frame it draws around that; Left and Top place the
// window. Nothing here depends on the window manager's frame, so layouts are
// the same on every display. Sizes are pixels: PixelsPerInch is kept as read,
// and nothing is scaled by it.
class VCL_PACKAGE TCustomForm : public Controls::TWinControl {
private:
    Controls::TModalResult GetModalResult() const noexcept { return FModalResult; }
    void SetModalResult(Controls::TModalResult Value);
    TPosition GetPosition() const noexcept { return FPosition; }
    void SetPosition(TPosition Value) noexcept { FPosition = Value; }
    TFormBorderStyle GetBorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    int GetPixelsPerInch() const noexcept { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value) noexcept { FPixelsPerInch = Value; }
    int GetTextHeight() const noexcept { return FTextHeight; }
    void SetTextHeight(int Value) noexcept { FTextHeight = Value; }
    bool GetOldCreateOrder() const noexcept { return FOldCreateOrder; }
    void SetOldCreateOrder(bool Value) noexcept { FOldCreateOrder = Value; }
    bool GetModal() const noexcept { return FModalLoop != nullptr; }

protected:
    void SetParent(Controls::TWinControl* AParent) override;
    void SetVisible(bool Value) override;
    int GetClientWidth() const override;
    int GetClientHeight() const override;

public:
    explicit TCustomForm(Classes::TComponent* AOwner);
    ~TCustomForm() override;

    // Shows the form application-modal and runs the event loop until it is
    // closed: by its close box or Close() (ModalResult mrCancel), or by
    // setting ModalResult. Then hides it and returns ModalResult.
    int ShowModal();
    void Show();
    void Hide();
    // As the close box: a modal form gets ModalResult mrCancel; any other asks
    // OnCloseQuery and OnClose, then hides (the main form also ends
    // Application->Run) or, for caFree, is released.
    void Close();
    // Deletes the form from the event loop, once the current event is done.
    void Release();
    bool CloseQuery();

    Classes::TProperty<Controls::TModalResult, &TCustomForm::GetModalResult, &TCustomForm::SetModalResult> ModalResult{
        this};
    Classes::TProperty<TPosition, &TCustomForm::GetPosition, &TCustomForm::SetPosition> Position{this};
    Classes::TProperty<TFormBorderStyle, &TCustomForm::GetBorderStyle, &TCustomForm::SetBorderStyle> BorderStyle{this};
    Classes::TProperty<int, &TCustomForm::GetPixelsPerInch, &TCustomForm::SetPixelsPerInch> PixelsPerInch{this};
    Classes::TProperty<int, &TCustomForm::GetTextHeight, &TCustomForm::SetTextHeight> TextHeight{this};
    Classes::TProperty<bool, &TCustomForm::GetOldCreateOrder, &TCustomForm::SetOldCreateOrder> OldCreateOrder{this};
    // In ShowModal.
    Classes::TReadOnlyProperty<bool, &TCustomForm::GetModal> Modal{this};

    // OnCreate runs at the end of ReadForm.
    Classes::TNotifyEvent OnCreate;
    Classes::TNotifyEvent OnShow;
    Classes::TNotifyEvent OnHide;
    Classes::TNotifyEvent OnResize;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    // Builds the form from its form description: the RCDATA resource named
    // after the most derived class in capitals ("TFORM2"), in the module that
    // defines that class. Its root object must be of this class and gives the
    // form its name; the nested objects become components owned by the form,
    // each bound to the published field of its name. Raises EResNotFound when
    // there is no such resource and EReadError for anything wrong in it; the
    // failing constructor then leaves nothing behind.
    void ReadForm(std::initializer_list<Classes::TPublishedItem> Items);
    // The same with a resource of another name, for forms whose class has more
    // than one description.
    void ReadForm(const char* ResourceName, std::initializer_list<Classes::TPublishedItem> Items);

    void Loaded() override;
    void UpdateWidgetGeometry() override;
    void VisibleChanged() override;
    void Resized() override;

private:
    friend class TApplication;
    friend class Controls::TControlEvents;
    int FrameWidth() const noexcept;
    int FrameHeight() const noexcept;
    void PlaceForShowing();
    void WindowResized(int ClientWidthNow, int ClientHeightNow);
    Controls::TModalResult FModalResult = Controls::mrNone;
    Vcl::Platform::TEventLoop* FModalLoop = nullptr;
    TPosition FPosition = poDesigned;
    TFormBorderStyle FBorderStyle = bsSizeable;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
    bool FOldCreateOrder = false;
    bool FReleased = false;
};

class VCL_PACKAGE TForm : public TCustomForm {
public:
    explicit TForm(Classes::TComponent* AOwner);
    ~TForm() override;
};

// The form that a control lies on, or null.
VCL_PACKAGE TCustomForm* GetParentForm(Controls::TControl* Control);

// The forms that exist, in the order of their creation.
class VCL_PACKAGE TScreen : public Classes::TComponent {
private:
    int GetFormCount() const noexcept { return static_cast<int>(FForms.size()); }
    TCustomForm* GetForm(int Index) const;
    int GetWidth() const;
    int GetHeight() const;

public:
    explicit TScreen(Classes::TComponent* AOwner);
    ~TScreen() override;

    Classes::TReadOnlyProperty<int, &TScreen::GetFormCount> FormCount{this};
    Classes::TIndexedProperty<TCustomForm*, &TScreen::GetForm> Forms{this};
    Classes::TReadOnlyProperty<int, &TScreen::GetWidth> Width{this};
    Classes::TReadOnlyProperty<int, &TScreen::GetHeight> Height{this};

private:
    friend class TCustomForm;
    std::vector<TCustomForm*> FForms;
};

typedef std::function<void(System::TObject* Sender, Sysutils::Exception* E)> TExceptionEvent;

// The application: it owns the forms made by CreateForm and runs the event loop.
class VCL_PACKAGE TApplication : public Classes::TComponent {
private:
    TCustomForm* GetMainForm() const noexcept { return FMainForm; }
    System::AnsiString GetTitle() const;
    void SetTitle(const System::AnsiString& Value);
    bool GetTerminated() const noexcept { return FTerminated; }
    System::AnsiString GetExeName() const;

public:
    explicit TApplication(Classes::TComponent* AOwner);
    // Frees every form it owns.
    ~TApplication() override;

    // Gives every window the program's icon: the MAINICON resource of the
    // program's module, when it has a readable one.
    void Initialize();
    // Makes a T owned by the application; the first form made becomes MainForm.
    template <class T>
    void CreateForm(T** Reference) {
        *Reference = nullptr;
        T* Instance = new T(this);
        *Reference = Instance;
        FormCreated(Instance);
    }
    // Shows the main form and runs the event loop until it is closed (or
    // Terminate is called); the forms stay. Without a main form it returns
    // at once. Terminated is false again afterwards.
    void Run();
    void Terminate();
    void ProcessMessages();
    // Call inside a catch block: hands the exception to OnException, or shows
    // it. Exceptions of other classes than Sysutils::Exception are shown as
    // one that says what they were.
    void HandleException(System::TObject* Sender);
    // A modal message box with the message, titled with Title.
    void ShowException(Sysutils::Exception* E);

    Classes::TReadOnlyProperty<TCustomForm*, &TApplication::GetMainForm> MainForm{this};
    // The program's file name without directory and extension, unless set.
    Classes::TProperty<System::AnsiString, &TApplication::GetTitle, &TApplication::SetTitle> Title{this};
    Classes::TReadOnlyProperty<bool, &TApplication::GetTerminated> Terminated{this};
    Classes::TReadOnlyProperty<System::AnsiString, &TApplication::GetExeName> ExeName{this};

    TExceptionEvent OnException;

private:
    friend class TCustomForm;
    void FormCreated(Classes::TComponent* Instance);
    TCustomForm* FMainForm = nullptr;
    System::AnsiString FTitle;
    bool FTitleSet = false;
    bool FTerminated = false;
    Vcl::Platform::TEventLoop* FRunLoop = nullptr;
};

extern VCL_PACKAGE TApplication* Application;
extern VCL_PACKAGE TScreen* Screen;

}  // namespace Forms

using namespace Forms;
