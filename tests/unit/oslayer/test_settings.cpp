// The settings variables that these tests touch, until the configuration module that
// owns them is part of the build.
#include "base/settings.h"

int cfgSystemLog = 0;
std::string cfgInstalledPath;
PlatformFlags platformFlags;
