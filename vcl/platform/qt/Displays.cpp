// The displays that Qt 6 tries, in its order, and whether anything listens on
// each: a connection to its socket, made and closed at once, before Qt makes
// its own. Display names are read as libxcb and libwayland-client read them.
#include "platform/qt/Displays.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vcl::Platform {

namespace {

std::string Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

// Connects to a Unix stream socket, one in the abstract namespace when the
// name starts with '\0'. Error tells why not.
bool Answers(const std::string& Name, int& Error) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    if (Name.empty() || Name.size() >= sizeof Address.sun_path) {
        Error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(Address.sun_path, Name.data(), Name.size());
    const bool Abstract = Name[0] == '\0';
    const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Name.size() + (Abstract ? 0 : 1));
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) return true;  // nothing to tell by: Qt's own connection will
    // A server whose queue of new connections is full answers EAGAIN: it is there.
    const bool Connected = connect(Fd, reinterpret_cast<const sockaddr*>(&Address), Length) == 0 || errno == EAGAIN;
    if (!Connected) Error = errno;
    close(Fd);
    return Connected;
}

// A TCP server on this machine, at the loopback address of either family.
bool AnswersOnLoopback(int Port) {
    for (const int Family : {AF_INET, AF_INET6}) {
        sockaddr_storage Address{};
        socklen_t Length = 0;
        if (Family == AF_INET) {
            auto* In = reinterpret_cast<sockaddr_in*>(&Address);
            In->sin_family = AF_INET;
            In->sin_port = htons(static_cast<uint16_t>(Port));
            In->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            Length = sizeof(sockaddr_in);
        } else {
            auto* In6 = reinterpret_cast<sockaddr_in6*>(&Address);
            In6->sin6_family = AF_INET6;
            In6->sin6_port = htons(static_cast<uint16_t>(Port));
            In6->sin6_addr = in6addr_loopback;
            Length = sizeof(sockaddr_in6);
        }
        const int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (Fd < 0) continue;
        bool Connected = connect(Fd, reinterpret_cast<const sockaddr*>(&Address), Length) == 0;
        if (!Connected && errno == EINPROGRESS) {
            // The loopback answers at once; the wait is only a bound.
            pollfd Wait{Fd, POLLOUT, 0};
            int Failure = 0;
            socklen_t Size = sizeof Failure;
            Connected =
                poll(&Wait, 1, 200) == 1 && getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Failure, &Size) == 0 && Failure == 0;
        }
        close(Fd);
        if (Connected) return true;
    }
    return false;
}

// An X display name: [protocol/][host]:display[.screen].
struct TXAddress {
    bool Valid = false;
    bool Local = false;  // the server's Unix socket, in the abstract namespace first
    std::string Socket;
    bool Loopback = false;  // TCP on this machine: after the socket with neither host nor protocol, or for localhost
    bool Remote = false;    // TCP to another host
    unsigned long Number = 0;
};

bool AllDigits(const char* Text) {
    if (!*Text) return false;
    for (; *Text; ++Text)
        if (!std::isdigit(static_cast<unsigned char>(*Text))) return false;
    return true;
}

TXAddress ReadXDisplay(const std::string& Name) {
    TXAddress Address;
    std::string Rest = Name, Protocol;
    const std::size_t Slash = Rest.rfind('/');
    const bool HasProtocol = Slash != std::string::npos;
    if (HasProtocol) {
        Protocol = Rest.substr(0, Slash);
        Rest.erase(0, Slash + 1);
    }
    const std::size_t Colon = Rest.rfind(':');
    if (Colon == std::string::npos) return Address;
    const std::string Host = Rest.substr(0, Colon);
    const char* Digits = Rest.c_str() + Colon + 1;
    char* End = nullptr;
    Address.Number = std::strtoul(Digits, &End, 10);
    if (End == Digits || (*End && (*End != '.' || !AllDigits(End + 1)))) return Address;
    Address.Valid = true;
    Address.Local = Host.empty() || Host == "unix" || Protocol == "unix";
    if (Address.Local) {
        Address.Socket = "/tmp/.X11-unix/X" + std::to_string(Address.Number);
        Address.Loopback = !HasProtocol && Host.empty();
    } else {
        Address.Loopback = Host == "localhost" || Host == "127.0.0.1" || Host == "::1" || Host == "[::1]";
        Address.Remote = !Address.Loopback;
    }
    return Address;
}

// Why the X display cannot be opened; empty when a server answers there, or
// when it is on another host (Qt's connection then tells, in its own time).
std::string XProblem() {
    const std::string Name = Variable("DISPLAY");
    if (Name.empty()) return "DISPLAY is not set";
    const TXAddress Address = ReadXDisplay(Name);
    if (!Address.Valid) return "that is not the name of a display";
    if (Address.Remote) return std::string();
    int Error = ECONNREFUSED;
    if (Address.Local && (Answers(std::string(1, '\0') + Address.Socket, Error) || Answers(Address.Socket, Error)))
        return std::string();
    if (Address.Loopback && Address.Number <= 65535 - 6000 &&
        AnswersOnLoopback(6000 + static_cast<int>(Address.Number)))
        return std::string();
    if (Error == ENOENT || Error == ECONNREFUSED) return "no X server listens on it";
    return Address.Socket + ": " + std::strerror(Error);
}

std::string WaylandName() {
    const std::string Name = Variable("WAYLAND_DISPLAY");
    return Name.empty() ? "wayland-0" : Name;
}

// Why the Wayland display cannot be opened; empty when a compositor answers.
std::string WaylandProblem() {
    if (!Variable("WAYLAND_SOCKET").empty()) return std::string();  // a connection handed over
    const std::string Name = WaylandName();
    std::string Path = Name;
    if (Name[0] != '/') {
        const std::string Runtime = Variable("XDG_RUNTIME_DIR");
        if (Runtime.empty()) return "XDG_RUNTIME_DIR is not set";
        Path = Runtime + "/" + Name;
    }
    int Error = 0;
    if (Answers(Path, Error)) return std::string();
    if (Error == ENOENT) return "there is no socket " + Path;
    if (Error == ECONNREFUSED) return "no compositor listens on " + Path;
    return Path + ": " + std::strerror(Error);
}

enum class TKind { Wayland, X };

// Qt 6.4 tries Wayland first, and X after it, wherever WAYLAND_DISPLAY is set
// (empty, it names wayland-0) or the session is a Wayland one.
bool WaylandFirst() { return std::getenv("WAYLAND_DISPLAY") || Variable("XDG_SESSION_TYPE") == "wayland"; }

// The displays Qt tries, in its order; Other when it is also to try a
// platform of another kind.
std::vector<TKind> TriedByQt(bool& Other) {
    std::vector<TKind> Kinds;
    const std::string Chosen = Variable("QT_QPA_PLATFORM");
    if (Chosen.empty()) {
        if (WaylandFirst()) Kinds.push_back(TKind::Wayland);
        Kinds.push_back(TKind::X);
        return Kinds;
    }
    // "name[:arguments]", several separated by ';'.
    std::size_t Start = 0;
    while (Start <= Chosen.size()) {
        const std::size_t End = std::min(Chosen.find(';', Start), Chosen.size());
        const std::string Entry = Chosen.substr(Start, End - Start);
        const std::string Name = Entry.substr(0, Entry.find(':'));
        if (Name == "xcb")
            Kinds.push_back(TKind::X);
        else if (Name.rfind("wayland", 0) == 0)
            Kinds.push_back(TKind::Wayland);
        else if (!Name.empty())
            Other = true;
        Start = End + 1;
    }
    return Kinds;
}

}  // namespace

std::string DisplayProblem() {
    bool Other = false;
    const std::vector<TKind> Kinds = TriedByQt(Other);
    if (Other || Kinds.empty()) return std::string();
    std::vector<std::string> Problems;
    for (const TKind Kind : Kinds) {
        Problems.push_back(Kind == TKind::X ? XProblem() : WaylandProblem());
        if (Problems.back().empty()) return std::string();
    }
    if (Kinds.size() == 1 && Kinds[0] == TKind::X && Variable("DISPLAY").empty())
        return "No display to show windows on: DISPLAY is not set";
    const auto Display = [](TKind Kind) {
        if (Kind == TKind::Wayland) return "the Wayland display " + WaylandName();
        const std::string Name = Variable("DISPLAY");
        return Name.empty() ? std::string("an X display") : "the X display " + Name;
    };
    if (Kinds.size() == 1) return "Cannot open " + Display(Kinds[0]) + ": " + Problems[0];
    std::string Line = "Cannot open ";
    for (std::size_t I = 0; I < Kinds.size(); ++I)
        Line += (I ? " or " : "") + Display(Kinds[I]) + " (" + Problems[I] + ")";
    return Line;
}

}  // namespace Vcl::Platform
