#include "core/server_main.h"

bool serverRunning = true;
bool serverReady = false;
int serverGeneration = 0;
