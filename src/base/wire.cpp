#include "base/wire.h"
