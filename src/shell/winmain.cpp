#include "shell/program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    return RunProgram(instance, previousInstance, commandLine, showCommand);
}
