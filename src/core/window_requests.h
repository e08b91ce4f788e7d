/*
 * Entry points for the window requests of the X protocol, one handler for each request; a handler
 * takes only the client that sent it and answers an XError, so the request's own data has to be
 * reached through that client.
 */
#pragma once
// The core's request handlers for windows.

#include "core/xerror.h"

struct ClientRecord;

XError HandleCreateWindow(ClientRecord& client);
XError HandleChangeWindowAttributes(ClientRecord& client);
XError HandleGetWindowAttributes(ClientRecord& client);
XError HandleDestroyWindow(ClientRecord& client);
XError HandleDestroySubwindows(ClientRecord& client);
XError HandleChangeSaveSet(ClientRecord& client);
XError HandleReparentWindow(ClientRecord& client);
XError HandleMapWindow(ClientRecord& client);
XError HandleMapSubwindows(ClientRecord& client);
XError HandleUnmapWindow(ClientRecord& client);
XError HandleUnmapSubwindows(ClientRecord& client);
XError HandleConfigureWindow(ClientRecord& client);
XError HandleCirculateWindow(ClientRecord& client);
XError HandleGetGeometry(ClientRecord& client);
XError HandleQueryTree(ClientRecord& client);
XError HandleTranslateCoordinates(ClientRecord& client);
