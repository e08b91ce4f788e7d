#pragma once
// The callbacks that libXfont asks of its server, answered minimally for tests that open
// fonts without a server around them, and the path types it registers.

#include <vector>

#include "core/fonts/xfont.h"

/// Initialises libXfont once with the test callbacks; later calls do nothing.
void InitXfontForTests();

/// The path types that libXfont registered, by type index.
const std::vector<const xfont2_fpe_funcs_rec*>& RegisteredPathTypes();
