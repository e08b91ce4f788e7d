#pragma once
// The pixmap and drawing requests: they check the request, find and validate the drawable
// and GC, and call the GC's drawing procedures or the screen's procedures.

#include "core/resources.h"
#include "core/xerror.h"

struct ClientRecord;

/// Set by PolyLine and FillPoly when the next request, already whole in the client's
/// buffer, is sure to draw the same way with the same drawable and GC; the wide-line and
/// polygon code may then hold its spans for it.
extern bool continueSpanBatch;

/// Called by a drawing procedure that could not get the memory it needed; the request
/// answers BadAlloc. What was drawn before the failure stays drawn.
void NoteDrawingAllocFailure();
/// Whether a failure was noted since the last call; clears it.
bool TakeDrawingAllocFailure();

/// Frees the buffer that GetImage keeps for the next image; at the end of a generation.
void ReleaseImageStripBuffer();

/// The delete procedure of PixmapResourceType: the screen's FreePixmap.
void DestroyPixmapResource(void* pixmap, ResourceId id);
/// Gives the pixmap resource type its delete procedure; once at start.
void RegisterPixmapResourceType();

XError HandleCreatePixmap(ClientRecord& client);
XError HandleFreePixmap(ClientRecord& client);
XError HandleClearArea(ClientRecord& client);
XError HandleCopyArea(ClientRecord& client);
XError HandleCopyPlane(ClientRecord& client);
XError HandlePolyPoint(ClientRecord& client);
XError HandlePolyLine(ClientRecord& client);
XError HandlePolySegment(ClientRecord& client);
XError HandlePolyRectangle(ClientRecord& client);
XError HandlePolyArc(ClientRecord& client);
XError HandleFillPoly(ClientRecord& client);
XError HandlePolyFillRectangle(ClientRecord& client);
XError HandlePolyFillArc(ClientRecord& client);
XError HandlePutImage(ClientRecord& client);
XError HandleGetImage(ClientRecord& client);
/// PolyText8 and PolyText16.
XError HandlePolyText(ClientRecord& client);
XError HandleImageText8(ClientRecord& client);
XError HandleImageText16(ClientRecord& client);
