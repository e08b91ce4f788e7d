#pragma once
// Callback lists: hooks at a few points of the core and the OS layer through which a
// subsystem may follow client state, grabs, events, replies and flushing. A hook holds no
// list until something adds to it, and an empty hook calls nothing.

struct CallbackListRecord;

using CallbackProcedure = void (*)(CallbackListRecord** hook, void* data, void* argument);

/// The seven hooks.
extern CallbackListRecord* ClientStateCallback;
extern CallbackListRecord* ServerGrabCallback;
extern CallbackListRecord* DeviceEventCallback;
extern CallbackListRecord* EventCallback;
extern CallbackListRecord* ReplyCallback;
extern CallbackListRecord* FlushCallback;
extern CallbackListRecord* FlushDoneCallback;

/// Adds a callback, making the hook's list when it has none; false when memory runs out.
bool AddToCallbackList(CallbackListRecord** hook, CallbackProcedure callback, void* data);
/// False when no such callback is on the list. During a call it is only marked.
bool DeleteFromCallbackList(CallbackListRecord** hook, CallbackProcedure callback, void* data);
void InvokeCallbackList(CallbackListRecord** hook, void* argument);
/// Frees the hook's list (at the end of the call that is running, if one is).
void DestroyCallbackList(CallbackListRecord** hook);
/// Destroys every list made since the last reset; at each generation's start.
void ResetCallbackLists();
