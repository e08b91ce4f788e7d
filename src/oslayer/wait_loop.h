#pragma once
// The wait loop: the server's one thread waits in the Windows message pump until a socket
// notification, queued input or the end of the wait time gives the dispatcher work.

#include <span>

#include "base/socket_mask.h"

#include <X11/Xwinsock.h>

/// Winsock's notifications for the server's sockets reach the main window as this message:
/// wParam the socket, lParam the event (low word) and an error code (high word).
constexpr UINT SocketEventMessage = WM_USER + 5;
/// The timer of the main window that ends a wait.
constexpr UINT_PTR WaitTimerId = 2;

/// The window whose messages the loop pumps and to which sockets notify; the shell sets it.
extern HWND mainWindow;
/// Set by a window procedure that queued input while the loop was not waiting.
extern bool windowInputQueued;
/// Set by the input translation when it queues input during the wait.
extern bool waitInputQueued;
/// The sockets reported ready by the current wait.
extern SocketMask LastSelectMask;

/// Fills the list with the ready clients of the highest priority and answers their number;
/// 0 when the dispatcher should look at its exceptions and input again.
int WaitForClientActivity(std::span<int> readyClientList);
/// Records a socket notification that reached the main window outside the loop.
void NoteSocketEvent(SOCKET socket, LPARAM notification);
/// Closes the clients of the sockets whose close was noted.
void CloseRecordedClients();
