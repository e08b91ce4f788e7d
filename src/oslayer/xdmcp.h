#pragma once
// XDMCP's Windows side: the UDP socket, the wait loop's hooks and the host procedures of
// the display's state machine (base/xdmcp_display.h), which does the protocol itself.

#include "base/xdmcp_display.h"

#include <X11/Xwinsock.h>

/// Reads the settings once, before the first generation: the method, its host and port.
void ApplyXdmcpSettings();
/// First generation: opens the socket, registers the hooks and sends the first packet.
void StartXdmcp();
/// Later generations: the socket stays; the machine starts again from its initial state.
void ResetXdmcp();
void RegisterXdmcpConnection(const in_addr& address);
void AddXdmcpBroadcastAddress(const in_addr& address);
/// An authorized client connection; the first one after Manage is the session.
void OnXdmcpDisplayOpened(SOCKET socket);
void OnXdmcpDisplayClosed(SOCKET socket);
/// The chooser's answer: 1 with a row takes that host; anything else restarts.
void ChooseXdmcpHost(int answer, int row);

/// The machine itself, for the chooser and for tests.
XdmcpDisplay& CurrentXdmcpDisplay();
/// The slot of the UDP socket, -1 before it is open.
int XdmcpSocketSlot();
