/*
 * Answers libXfont's requests with fixed or do-nothing replies, so that tests can open fonts
 * without a server. InitXfontForTests passes the table of callbacks to xfont2_init; libXfont then
 * calls back through it, and RegisterPathType collects the path types in a list that
 * RegisteredPathTypes exposes. That list stays empty until initialisation has run.
 */
#include <cstdio>

#include "unit/winfonts/xfont_client.h"

#include <X11/Xwindows.h>

namespace {

std::vector<const xfont2_fpe_funcs_rec*> pathTypes;
// Starts at 1 because 0 is X's None and must not be handed out as a font id.
Font nextFontClientId = 1;
int serverClient;  // stands for the server's own client: only its address is used

int AuthGeneration(ClientPtr) {
    return 0;
}
Bool SignalClient(ClientPtr) {
    return TRUE;
}
void DeleteFontClientId(Font) {}
void PrintError(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}
FontPtr FindOldFont(FSID) {
    return nullptr;
}

FontResolutionPtr GetResolutions(int* count) {
    // Static, because the caller receives a pointer that must outlive the call. The values are 75
    // by 75 dots per inch and 120 decipoints, that is 12 points, matching DefaultPointSize.
    static FontResolutionRec resolution{75, 75, 120};
    *count = 1;
    return &resolution;
}

int DefaultPointSize() {
    return 120;
}
Font NewFontClientId() {
    return nextFontClientId++;
}
uint32_t TimeInMillis() {
    return GetTickCount();
}
int InitFontServerHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) {
    return Successful;
}

int RegisterPathType(const xfont2_fpe_funcs_rec* procedures) {
    pathTypes.push_back(procedures);
    // The position in the list is the type index: the first registration returns 0, the second 1.
    // Removing or reordering entries would break that link.
    return static_cast<int>(pathTypes.size()) - 1;
}

void RemoveFontServerHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {}
void* ServerClient() {
    return &serverClient;
}
int SetFontAuthorizations(char**, int*, void*) {
    return 0;
}
int StoreFontClientFont(FontPtr, Font) {
    return 1;
}
unsigned long ServerGeneration() {
    return 1;
}
int AddFontServerSocket(int, FontFdHandlerProcPtr, void*) {
    return 1;
}
void RemoveFontServerSocket(int) {}
void AdjustWaitForDelay(void*, unsigned long) {}

// No atom procedures: libXfont then keeps its own atom table.
const xfont2_client_funcs_rec clientFunctions = {
    XFONT2_CLIENT_FUNCS_VERSION,
    AuthGeneration,
    SignalClient,
    DeleteFontClientId,
    PrintError,
    FindOldFont,
    GetResolutions,
    DefaultPointSize,
    NewFontClientId,
    TimeInMillis,
    InitFontServerHandlers,
    RegisterPathType,
    RemoveFontServerHandlers,
    ServerClient,
    SetFontAuthorizations,
    StoreFontClientFont,
    nullptr,
    nullptr,
    nullptr,
    ServerGeneration,
    AddFontServerSocket,
    RemoveFontServerSocket,
    AdjustWaitForDelay,
};

}  // namespace

void InitXfontForTests() {
    // The comma expression makes the call part of a local static's initialiser, which C++ runs
    // once even when threads race to it.
    static const bool done = (xfont2_init(&clientFunctions), true);
    (void)done;
}

const std::vector<const xfont2_fpe_funcs_rec*>& RegisteredPathTypes() {
    return pathTypes;
}
