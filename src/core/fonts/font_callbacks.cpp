// The services that libXfont asks of the server: atoms, time, ids for the fonts of font
// servers, the font-server handlers and the registration of its path types.
#include <array>
#include <cstdio>

#include "base/clock.h"
#include "base/log.h"
#include "core/atoms.h"
#include "core/client_work.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"

namespace {

unsigned long fontGeneration = 0;
int libXfontRegistrations = 0;
constexpr int FontServerTypeRegistration = 1;  // libXfont registers directories, then servers

int FontClientAuthGeneration(ClientPtr) {
    return 0;
}

Bool SignalClient(ClientPtr client) {
    // The library hands back, as its opaque client, the pointer the server gave it.
    return SignalSleepingClient(*static_cast<ClientRecord*>(static_cast<void*>(client)));
}

void ForgetFontClientId(Font id) {
    FreeResourceById(id, NoResourceType);
}

void LogLibraryError(const char* format, va_list args) {
    std::array<char, 1024> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    LogErrorMessage("%s", text.data());
}

FontPtr FindFontByClientId(FSID id) {
    return static_cast<FontPtr>(LookupResourceByType(id, NoResourceType));
}

int PointSize() {
    return DefaultPointSize;
}

Font NewFontClientId() {
    return NewServerId(0);
}

uint32_t TimeInMillis() {
    return GetMillisecondClock();
}

int RegisterLibXfontPathType(const xfont2_fpe_funcs_rec* p) {
    InitFpeFunc init = p->init_fpe;
    if (libXfontRegistrations++ == FontServerTypeRegistration) {
        libXfontServerInit = p->init_fpe;
        if (fontServerInitOverride) init = fontServerInitOverride;
    }
    return RegisterFontPathType(p->name_check, init, p->free_fpe, p->reset_fpe, p->open_font,
                                p->close_font, p->list_fonts, p->start_list_fonts_with_info,
                                p->list_next_font_with_info, p->wakeup_fpe, p->client_died,
                                p->load_glyphs, p->start_list_fonts_and_aliases,
                                p->list_next_font_or_alias, p->set_path_hook);
}

int InstallHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr blockHandler) {
    return InstallFontServerHandlers(element, blockHandler);
}

void RemoveHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr blockHandler, Bool all) {
    RemoveFontServerHandlers(element, blockHandler, all);
}

void* ServerClient() {
    return serverClient;
}

/// The server sends no authorizations to font servers.
int FontAuthorizations(char**, int*, void*) {
    return 0;
}

/// Fonts of font servers are registered under server-made ids as type-0 resources, whose
/// deletion does nothing: the font resource of the client holds the reference.
int StoreFontClientId(FontPtr font, Font id) {
    return AddResource(id, NoResourceType, font);
}

Atom MakeAtom(const char* text, unsigned length, int make) {
    const Atom atom = FindOrMakeAtom({text, length}, make != 0);
    return atom == AtomAllocationFailed ? None : atom;
}

int ValidAtom(Atom atom) {
    return IsValidAtom(atom);
}

const char* NameForAtom(Atom atom) {
    return AtomName(atom);
}

unsigned long Generation() {
    return fontGeneration;
}

int AddSocket(int socket, FontFdHandlerProcPtr handler, void* data) {
    return AddFontServerSocket(socket, handler, data);
}

const xfont2_client_funcs_rec clientFunctions = {
    XFONT2_CLIENT_FUNCS_VERSION,
    FontClientAuthGeneration,
    SignalClient,
    ForgetFontClientId,
    LogLibraryError,
    FindFontByClientId,
    GetFontResolutions,
    PointSize,
    NewFontClientId,
    TimeInMillis,
    InstallHandlers,
    RegisterLibXfontPathType,
    RemoveHandlers,
    ServerClient,
    FontAuthorizations,
    StoreFontClientId,
    MakeAtom,
    ValidAtom,
    NameForAtom,
    Generation,
    AddSocket,
    RemoveFontServerSocket,
    AdjustFontServerWait,
};

}  // namespace

void InitLibXfont() {
    ++fontGeneration;
    libXfontRegistrations = 0;
    xfont2_init(&clientFunctions);
}
