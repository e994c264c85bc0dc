/*
 * Sorts the exception being handled into one of three kinds by throwing it again inside a local
 * try, and fills one report from whichever handler takes it.
 */
#include "exceptions/CurrentException.hpp"

#include <exception>

#include "Sysutils.hpp"
#include "platform/Runtime.hpp"
#include "text/Cp1251.hpp"

namespace Vcl {

TExceptionReport DescribeCurrentException() {
    TExceptionReport Report;
    if (const std::type_info* Type = Platform::CurrentExceptionType()) Report.TypeName = Platform::TypeName(*Type);
    try {
        // Needs an exception in flight: without one, this statement ends the program through
        // std::terminate. The last handler leaves Kind at its default, Other.
        throw;
    } catch (const Sysutils::Exception& E) {
        Report.Kind = TExceptionReport::ClassLibrary;
        Report.Text = Cp1251ToUtf8(std::string_view(E.Message.c_str(), static_cast<std::size_t>(E.Message.Length())));
    } catch (const std::exception& E) {
        Report.Kind = TExceptionReport::Standard;
        Report.Text = E.what();
    } catch (...) {
        Report.Text = Report.TypeName.empty()
                          ? std::string("an exception of an unknown type")
                          : "an exception of the C++ type " + Report.TypeName + ", which carries no message";
    }
    return Report;
}

}  // namespace Vcl
