/*
 * Turns one form description into a picture by running a drawing program as a child process. The
 * description's bytes go into a temporary file, and the child gets the form's name, that file's
 * path and the picture's path. How the child ended (time limit, signal or exit code) then decides
 * between a plain return and an EReadError that carries what the child said.
 */
#include "FormPicture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ChildProcess.hpp"

namespace Bplinfo {

namespace {

// A form is drawn in well under a second; a child that takes this long hangs.
constexpr int ChildTimeLimitMs = 60000;

// A file of its own under the temporary directory, removed with this object.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::vector<unsigned char>& Bytes) {
        const std::filesystem::path Directory = std::filesystem::temp_directory_path();
        std::string Template = (Directory / "bplinfo-form-XXXXXX").string();
        // mkstemp writes the chosen name into Template itself, so Path can be set only after the
        // call.
        const int Descriptor = mkstemp(Template.data());
        if (Descriptor < 0)
            throw EReadError("cannot make a temporary file in " + Directory.string() + ": " + strerror(errno));
        Path = Template;
        // write may take fewer bytes than it is offered: of 10 bytes with 6 taken, the next round
        // offers the last 4.
        std::size_t Written = 0;
        while (Written < Bytes.size()) {
            const ssize_t Now = write(Descriptor, Bytes.data() + Written, Bytes.size() - Written);
            if (Now < 0 && errno == EINTR) continue;
            if (Now <= 0) {
                // The reason is kept before close, which may change errno.
                const std::string Why = strerror(errno);
                close(Descriptor);
                throw EReadError("cannot write " + Path + ": " + Why);
            }
            Written += static_cast<std::size_t>(Now);
        }
        // Some file systems report a failed write only at close.
        if (close(Descriptor) != 0) throw EReadError("cannot write " + Path + ": " + strerror(errno));
    }
    ~TTemporaryFile() {
        if (!Path.empty()) unlink(Path.c_str());
    }
    // A copy would unlink the same file while the other object still needs it.
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    std::string Path;
};

// Without the line ends at the end, DrawForm's search for the last '\n' finds the start of the
// last line of text. Long text keeps its last 2000 bytes, where the reason stands.
std::string Trimmed(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
    return Text.size() > 2000 ? "..." + Text.substr(Text.size() - 2000) : Text;
}

}  // namespace

void DrawForm(const TModuleReport& Report, const TResource& Form, const std::string& Picture,
              const std::string& DrawProgram) {
    // Lives until DrawForm returns or throws, so the file is there for the child's whole run.
    const TTemporaryFile Description(Form.Data);
    Vcl::Platform::TChildRun Child;
    try {
        Child = Vcl::Platform::RunChild(DrawProgram, {Form.Name, Description.Path, Picture},
                                        {"QT_QPA_PLATFORM=offscreen"}, ChildTimeLimitMs);
    } catch (const std::runtime_error& E) {
        throw EReadError(std::string("cannot draw the form: ") + E.what());
    }
    const std::string Said = Trimmed(Child.Errors);
    if (Child.TimedOut)
        throw EReadError(Report.FileName + ": drawing " + Form.Name + " did not end within " +
                         std::to_string(ChildTimeLimitMs / 1000) + " seconds and was stopped" +
                         (Said.empty() ? "" : "; it said: " + Said));
    if (Child.Signal)
        throw EReadError(Report.FileName + ": drawing " + Form.Name + " crashed (" + strsignal(Child.Signal) + ")" +
                         (Said.empty() ? "" : "; it said: " + Said));
    // The reason is the child's last line; the window system may have said something before it.
    if (Child.ExitCode == 1 && !Said.empty())
        throw EReadError(Report.FileName + ": " + Said.substr(Said.rfind('\n') + 1));
    // Exit code 1 comes this far only when the child said nothing.
    if (Child.ExitCode != 0)
        throw EReadError(Report.FileName + ": drawing " + Form.Name + " failed (exit code " +
                         std::to_string(Child.ExitCode) + ")" + (Said.empty() ? "" : "; it said: " + Said));
}

}  // namespace Bplinfo
