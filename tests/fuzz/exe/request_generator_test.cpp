// A short, bounded pass of the request generator: a few fixed seeds and every seed that once
// made the server fail. Afterwards the server must still serve a new client and show no
// message box, which is how a fatal error stops it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fuzz/exe/request_generator.h"
#include "protocol/support/harness.h"

namespace {

using namespace std::chrono_literals;

void ExpectClean(std::uint64_t seed, std::uint64_t requests) {
    request_fuzz::SessionOptions options;
    options.seed = seed;
    options.requests = requests;
    // Other tests load the machine meanwhile: a round trip may wait on a slow request.
    options.answerLimit = 30s;
    const auto outcome = request_fuzz::RunSession(options);
    EXPECT_TRUE(outcome.clean) << "seed " << seed << ", requests " << outcome.batchStart << " to "
                               << outcome.requestsSent << ": " << outcome.failure;
}

void ExpectServerHealthy() {
    EXPECT_TRUE(protocol_test::ServerServes());
    EXPECT_EQ(protocol_test::User("boxes").output, "") << "a message box is up";
}

TEST(RequestGenerator, FixedSeedsRunClean) {
    // By count, not by time: the same requests however busy the machine is.
    for (std::uint64_t seed : {1, 2, 3, 4}) ExpectClean(seed, 6000);
    ExpectServerHealthy();
}

TEST(RequestGenerator, SeedsThatOnceFailedRunClean) {
    std::ifstream list(VORLANE_FUZZ_REGRESSIONS);
    ASSERT_TRUE(list) << VORLANE_FUZZ_REGRESSIONS;
    std::string line;
    while (std::getline(list, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::uint64_t seed = 0;
        std::uint64_t requests = 0;
        if (fields >> seed >> requests) ExpectClean(seed, requests);
    }
    ExpectServerHealthy();
}

}  // namespace
