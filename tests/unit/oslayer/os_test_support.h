#pragma once
// What the OS-layer tests put in place of the log, the language texts and the platform
// tests: language text N reads "text<N>", and log messages are kept for the tests.

#include <stdexcept>
#include <string>
#include <vector>

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::vector<std::string>& LoggedMessages();
void ClearLoggedMessages();

/// The folder of the running test program, with its final backslash.
std::string TestProgramFolder();
