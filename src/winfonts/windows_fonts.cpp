/*
 * Stores the Windows registration functions and the dialog owner's address where the font layer
 * and the substitution find them later; the owner window itself need not exist yet.
 */
#include "core/fonts/fonts.h"
#include "winfonts/bitmap_renderers.h"
#include "winfonts/default_font_path.h"
#include "winfonts/substitution.h"
#include "winfonts/windows_fonts.h"
#include "winfonts/windows_path.h"
#include "winfonts/xfont_files.h"

void InstallWindowsFonts(const HWND* dialogOwner) {
    fontPathTypeRegistrars.windows = RegisterWindowsPathType;
    fontPathTypeRegistrars.auxiliary = RegisterAuxiliaryPathType;
    BitmapRegisterRenderersOverride = RegisterBitmapRenderers;
    substituteDialogOwner = dialogOwner;
    InstallFontServerPrompt();
}
