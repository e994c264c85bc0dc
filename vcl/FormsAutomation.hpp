// What test drivers and other automation need of unit Forms: the innermost
// modal window, the application's message box, input as the user gives it,
// and a form made from its description alone, which bplinfo draws. Vcl50.bpl
// exports these, but the header is not installed: they are for the tests and
// tools of this tree, not for the modules of a package author.
#pragma once

#include "Controls.hpp"
#include "Forms.hpp"
#include "System.hpp"

namespace Forms {

// The form of the innermost modal loop, or null when there is none or when a
// message box lies above it.
VCL_PACKAGE TCustomForm* ModalForm();
// A message box of the application (ShowException) is the innermost modal window.
VCL_PACKAGE bool MessageBoxShown();
// Its text as the screen shows it, lines separated by "\r\n", and its title.
VCL_PACKAGE System::AnsiString MessageBoxText();
VCL_PACKAGE System::AnsiString MessageBoxTitle();
// Dismisses it as its OK button does; false when none is shown.
VCL_PACKAGE bool CloseMessageBox();
// Input as the user gives it, through the window system's own path, so that
// it meets the same handling as real input. A left click in the middle of the
// control; false when the control is not showing or not enabled.
VCL_PACKAGE bool UserClick(Controls::TControl* Control);
// The close box of the form's window.
VCL_PACKAGE void UserClose(TCustomForm* Form);
// The window manager resizing the form's client area; takes effect as the
// event loop runs.
VCL_PACKAGE void UserResize(TCustomForm* Form, int ClientWidth, int ClientHeight);

// A form made from a form description alone, as the module that holds it
// would make it but with none of that module's code: the root object may be
// of any class derived from TForm, no object is bound to a field and no event
// to a handler. Name names the description in messages. Raises EReadError,
// with the line, for anything the reader refuses; then nothing is left.
PACKAGE TForm* FormFromDescription(Classes::TComponent* Owner, const System::AnsiString& Description,
                                   const System::AnsiString& Name);

}  // namespace Forms
