// Runs the request generator against the server of DISPLAY: one seed, or fresh seeds one
// after another for a given time or count. A failure names the seed and the requests of the
// batch after which the server stopped answering, and how to replay it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/exe/request_generator.h"

namespace {

constexpr const char* kUsage =
    "usage: vorlane_request_generator [--seed N] [--requests N] [--seconds S] [--seeds N]\n"
    "                                 [--verbose]\n"
    "  --seed N      the first seed (default: from the clock)\n"
    "  --requests N  requests of each seed (default 3000)\n"
    "  --seconds S   run fresh seeds, one after another, for this long (default: one seed)\n"
    "  --seeds N     run N seeds in order from the first, however long they take; replays\n"
    "                what a run of --seconds left in the server before the seed that failed\n"
    "  --verbose     print every request as it is sent\n";

bool Number(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    request_fuzz::SessionOptions options;
    options.seed = static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff);
    options.requests = 3000;
    std::uint64_t seconds = 0;
    std::uint64_t seedCount = 0;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--seed") && hasValue && Number(argv[i + 1], options.seed)) {
            ++i;
        } else if (!std::strcmp(argv[i], "--requests") && hasValue &&
                   Number(argv[i + 1], options.requests)) {
            ++i;
        } else if (!std::strcmp(argv[i], "--seconds") && hasValue && Number(argv[i + 1], seconds)) {
            ++i;
        } else if (!std::strcmp(argv[i], "--seeds") && hasValue && Number(argv[i + 1], seedCount) &&
                   seedCount > 0) {
            ++i;
        } else if (!std::strcmp(argv[i], "--verbose")) {
            options.verbose = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(seconds);
    std::uint64_t total = 0;
    const std::uint64_t firstSeed = options.seed;
    std::uint64_t seeds = 0;
    auto more = [&] {
        if (seedCount) return seeds < seedCount;
        return std::chrono::steady_clock::now() - started < limit;
    };
    do {
        const auto outcome = request_fuzz::RunSession(options);
        total += outcome.requestsSent;
        ++seeds;
        if (!outcome.clean) {
            std::printf(
                "seed %llu failed after requests %llu to %llu: %s\n"
                "replay: vorlane_request_generator --seed %llu --requests %llu\n",
                static_cast<unsigned long long>(options.seed),
                static_cast<unsigned long long>(outcome.batchStart),
                static_cast<unsigned long long>(outcome.requestsSent - 1), outcome.failure.c_str(),
                static_cast<unsigned long long>(options.seed),
                static_cast<unsigned long long>(outcome.requestsSent));
            if (seeds > 1) {
                // The seeds before it ran against the same server, and may be what it needs.
                std::printf(
                    "replay with the seeds before it: vorlane_request_generator --seed "
                    "%llu --seeds %llu --requests %llu\n",
                    static_cast<unsigned long long>(firstSeed),
                    static_cast<unsigned long long>(seeds),
                    static_cast<unsigned long long>(options.requests));
            }
            return 1;
        }
        ++options.seed;
    } while (more());
    std::printf("clean: %llu seeds, %llu requests, up to seed %llu\n",
                static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(options.seed - 1));
    return 0;
}
