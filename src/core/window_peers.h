#pragma once
// The other areas of the core that the window tree, its events and its requests call.

#include <cstdint>
#include <span>

#include "core/colormap.h"
#include "core/cursor.h"
#include "core/extension_registry.h"
#include "core/gc.h"
#include "core/host/window_manager.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/properties.h"
#include "core/resources.h"
#include "core/selections.h"
#include "core/window_lookup.h"
#include "core/xerror.h"

#include <X11/Xproto.h>
