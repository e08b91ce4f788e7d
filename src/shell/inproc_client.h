#pragma once
// The in-process client: the server's own X client, in which the local window manager and
// the selection bridge live. It speaks the protocol to the server over an ordinary TCP
// connection from the server process to itself, announced with the private authorization
// name. Its socket notifies a hidden window; its reader cuts the byte stream into replies,
// events and errors; its writer buffers requests and sends them at once.

#include <cstddef>
#include <cstdint>
#include <span>

#include <X11/Xwinsock.h>

struct ConnectionRecord;

/// The hidden window of class "XLWMWClass" that receives the connection's notifications.
extern HWND wmWindow;

enum class WmState : int {
    AwaitingSetup = 0,  // the set-up reply has not come yet
    Running = 1,
};
extern WmState wmState;

/// The client's own end of the connection; none before it has connected.
extern ConnectionRecord* wmConnection;
/// From the set-up reply.
extern std::uint32_t wmIdBase;
extern std::uint32_t wmIdMask;
extern std::uint32_t wmIdCounter;
extern std::uint32_t wmRootWindow;
/// The 16-bit number of the next request; 1 after the set-up.
extern std::uint16_t wmSequence;
/// The reader's buffer already holds the next complete message.
extern bool wmPendingMessage;

/// What the client hands to the parts that live in it. Each part fills its slots when it
/// starts; an empty slot is a part that is not in the program.
struct InProcessClientPeers {
    /// The window manager: every reply, event and error read from the connection.
    void (*processMessage)(std::span<const std::uint8_t> message) = nullptr;
    /// The window manager: the root's WM_ICON_SIZE (local-window-manager mode).
    void (*setRootIconSize)(std::uint32_t root) = nullptr;
    /// The window manager: tells the companion programs that the server runs.
    void (*announceServerStarted)() = nullptr;
    /// The display layer: destroys its hidden child of the frame class, when it made one.
    void (*destroyFrameClassChild)() = nullptr;
    /// The selection bridge's start on the root; an X error code, 0 for success.
    int (*initSelectionBridge)(HINSTANCE instance, std::uint32_t root) = nullptr;
};
extern InProcessClientPeers inProcessPeers;

/// How the client finds its machine's own address. Tests replace the look-ups to play a
/// machine whose name cannot be had.
struct HostNameLookup {
    int(WSAAPI* hostName)(char* name, int length) = gethostname;
    hostent*(WSAAPI* hostByName)(const char* name) = gethostbyname;
};
extern HostNameLookup hostNameLookup;

/// At the end of each generation's set-up: the window, the connection, the set-up request.
void StartWindowManager();
/// When a generation is torn down.
void StopWindowManager();

LRESULT CALLBACK WmSocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnWmSocketEvent(HWND window, WPARAM wParam, LPARAM lParam);

/// 1, or -1 when the client cannot connect (it is then absent for the generation).
int ConnectWmClient(HWND window, UINT message);
void SendWmSetupRequest();
/// Appends one request (or part of one) and its padding: its length, 0 for none, -1 on failure.
std::int64_t WriteWmOutput(std::span<const std::uint8_t> data);
/// Sends what is buffered, then `data` and its padding: data's length, or -1 on failure.
std::int64_t FlushWmOutput(std::span<const std::uint8_t> data);
/// Writes a whole request, sends it at once and counts it: the request's sequence number,
/// or -1 when it could not be written.
std::int64_t SendWmRequest(std::span<const std::uint8_t> request);
/// The next message of `wanted` bytes, or for 0 the next complete reply, event or error:
/// its length, with `message` pointing at it until the next read; 0 while more bytes must
/// arrive first; -1 on failure.
std::int64_t ReadWmMessage(std::size_t wanted, const std::uint8_t*& message);
std::uint32_t NewWmResourceId();
/// On each FD_READ: the set-up reply, then the messages.
void ProcessWmInput();

/// ChangeWindowAttributes with only the event mask.
std::int64_t SelectWindowEvents(std::uint32_t window, std::uint32_t eventMask);

/// The root's event masks: the window manager's, and the client's in every other mode.
constexpr std::uint32_t kWindowManagerRootEvents = 0x58800D;
constexpr std::uint32_t kPlainRootEvents = 0x480000;
/// A message of at least this length is read but not handed on.
constexpr std::size_t kWmMessageSkipLength = 0x3fffd;
/// The largest message that the reader takes.
constexpr std::size_t kWmMessageLimit = 0x40000;

/// Gives the shell's window classes the procedures of the connection's and the paste window,
/// the client its selection bridge and the settings its paste window; before the classes are
/// registered.
void InstallInProcessClient();
