#pragma once
// What device processing and the layers below it call of the grab, passive-grab, focus and
// sprite areas, and of the dispatcher's input check.

#include "core/dispatch.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
