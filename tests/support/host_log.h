#pragma once
#include <stdexcept>
#include <string>
#include <vector>

/// What AbortWithError throws in the native test host.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::vector<std::string>& LoggedMessages();
void ClearLoggedMessages();
