// The check of the display that Qt is about to open, on its own: which
// displays it tries for each setting of the environment, how it reads their
// names, and what it says of those that cannot be opened. A compositor is
// stood in for by a socket of the test's own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/Displays.hpp"

namespace {

// A Unix socket bound in Directory, listening or not.
class TSocket {
public:
    TSocket(const std::string& Path, bool Listening) {
        Fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
        Bound = Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
                (!Listening || listen(Fd, 4) == 0);
    }
    ~TSocket() {
        if (Fd >= 0) close(Fd);
    }
    bool Bound = false;

private:
    int Fd = -1;
};

const char* const Read[] = {"DISPLAY",         "WAYLAND_DISPLAY",  "WAYLAND_SOCKET",
                            "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"};

class Displays : public testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : Read) {
            const char* Value = std::getenv(Name);
            if (Value) Saved.emplace_back(Name, Value);
        }
        char Template[] = "/tmp/dorv-displays-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Runtime = Template;
        // No server has a display of this number: it has no socket, and it is far
        // above those that servers started with -displayfd take.
        for (int Number = 7000; Number < 8000 && Dead.empty(); ++Number)
            if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(Number))) Dead = std::to_string(Number);
        ASSERT_FALSE(Dead.empty());
    }
    void TearDown() override {
        for (const char* Name : Read) unsetenv(Name);
        for (const auto& [Name, Value] : Saved) setenv(Name.c_str(), Value.c_str(), 1);
        std::filesystem::remove_all(Runtime);
    }

    // Only these variables of those read are set; "{runtime}" and "{dead}"
    // stand for the runtime directory and the number of a display without a server.
    std::string ProblemWith(const std::vector<std::pair<const char*, std::string>>& Set) {
        for (const char* Name : Read) unsetenv(Name);
        setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        for (const auto& [Name, Value] : Set) {
            if (Value == "(unset)")
                unsetenv(Name);
            else
                setenv(Name, Expand(Value).c_str(), 1);
        }
        return Vcl::Platform::DisplayProblem();
    }

    std::string Expand(std::string Text) const {
        for (const auto& [Mark, With] : {std::pair<std::string, std::string>{"{runtime}", Runtime}, {"{dead}", Dead}})
            for (std::size_t At; (At = Text.find(Mark)) != std::string::npos;) Text.replace(At, Mark.size(), With);
        return Text;
    }

    std::string Runtime, Dead;
    std::vector<std::pair<std::string, std::string>> Saved;
};

TEST_F(Displays, NameEachDisplayQtWouldTryThatCannotBeOpened) {
    const TSocket Compositor(Runtime + "/wayland-live", true);
    const TSocket Stale(Runtime + "/wayland-stale", false);
    ASSERT_TRUE(Compositor.Bound);
    ASSERT_TRUE(Stale.Bound);
    const std::string NoX = "no X server listens on it";
    const struct {
        const char* What;
        std::vector<std::pair<const char*, std::string>> Set;
        std::string Expected;  // empty: a display can be opened, or Qt is left to tell
    } Cases[] = {
        {"nothing set", {}, "No display to show windows on: DISPLAY is not set"},
        {"X chosen, DISPLAY unset", {{"QT_QPA_PLATFORM", "xcb"}}, "No display to show windows on: DISPLAY is not set"},
        {"no server", {{"DISPLAY", ":{dead}"}}, "Cannot open the X display :{dead}: " + NoX},
        {"no server, with a screen", {{"DISPLAY", "unix:{dead}.1"}}, "Cannot open the X display unix:{dead}.1: " + NoX},
        {"no server on this machine over TCP",
         {{"DISPLAY", "localhost:{dead}"}},
         "Cannot open the X display localhost:{dead}: " + NoX},
        {"not a display name",
         {{"DISPLAY", "garbage"}},
         "Cannot open the X display garbage: that is not the name of a display"},
        {"a bad screen", {{"DISPLAY", ":0.x"}}, "Cannot open the X display :0.x: that is not the name of a display"},
        {"another host: Qt's to tell", {{"DISPLAY", "far.example:0"}}, ""},
        {"another platform", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":{dead}"}}, ""},
        {"X, then another platform", {{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", ":{dead}"}}, ""},
        {"a compositor", {{"WAYLAND_DISPLAY", "wayland-live"}}, ""},
        {"a compositor by its path", {{"WAYLAND_DISPLAY", "{runtime}/wayland-live"}}, ""},
        {"a compositor, Wayland chosen", {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-live"}}, ""},
        {"a connection handed over", {{"WAYLAND_SOCKET", "5"}, {"XDG_SESSION_TYPE", "wayland"}}, ""},
        {"no compositor",
         {{"WAYLAND_DISPLAY", "wayland-none"}},
         "Cannot open the Wayland display wayland-none (there is no socket {runtime}/wayland-none) or an X display "
         "(DISPLAY is not set)"},
        {"a socket nobody listens on, and no X server",
         {{"WAYLAND_DISPLAY", "wayland-stale"}, {"DISPLAY", ":{dead}"}},
         "Cannot open the Wayland display wayland-stale (no compositor listens on {runtime}/wayland-stale) or the X "
         "display :{dead} (" +
             NoX + ")"},
        {"set empty: wayland-0",
         {{"WAYLAND_DISPLAY", ""}},
         "Cannot open the Wayland display wayland-0 (there is no socket {runtime}/wayland-0) or an X display (DISPLAY "
         "is not set)"},
        {"a Wayland session without a runtime directory",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", "(unset)"}},
         "Cannot open the Wayland display wayland-0 (XDG_RUNTIME_DIR is not set) or an X display (DISPLAY is not set)"},
        {"Wayland chosen, no compositor",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":{dead}"}},
         "Cannot open the Wayland display wayland-0: there is no socket {runtime}/wayland-0"},
    };
    for (const auto& Case : Cases) EXPECT_EQ(ProblemWith(Case.Set), Expand(Case.Expected)) << Case.What;
}

}  // namespace
