// Lookups among few and among many: atoms by name and by number, and GCs in the resource
// database, each timed among 1,000 and among 100,000 entries. Each run looks up the same
// number of names or ids, spread evenly over the whole table, so that the figure is the table's
// own cost per lookup and not how much of the machine's cache the larger table fills.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/resources.h"
#include "support/test_client.h"

namespace {

constexpr std::size_t SmallTable = 1000;
constexpr std::size_t LargeTable = 100000;
constexpr std::size_t Probes = 100;  // looked up per pass, in a shuffled order
constexpr int Passes = 20000;
constexpr int Trials = 7;  // the fastest trial counts: the machine is shared

using Clock = std::chrono::steady_clock;

/// Evenly spread sample of [0, count), shuffled so that no order favours the table.
std::vector<std::size_t> Sample(std::size_t count) {
    std::vector<std::size_t> picks;
    for (std::size_t i = 0; i < Probes; ++i) picks.push_back(i * count / Probes);
    std::shuffle(picks.begin(), picks.end(), std::mt19937{12345});
    return picks;
}

/// Nanoseconds per call of `lookup` over the sample, the fastest of several trials.
template <class Lookup>
double NanosecondsPerLookup(const std::vector<std::size_t>& picks, Lookup lookup) {
    double best = 1e300;
    std::size_t sink = 0;
    for (int trial = 0; trial < Trials; ++trial) {
        const auto start = Clock::now();
        for (int pass = 0; pass < Passes; ++pass) {
            for (std::size_t pick : picks) sink += lookup(pick);
        }
        const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
        best = std::min(best, spent.count() / (double{Passes} * picks.size()));
    }
    if (sink == 0) std::puts("");  // keeps the lookups from being optimised away
    return best;
}

std::string AtomNameOf(std::size_t n) {
    return "_BENCH_ATOM_" + std::to_string(n);
}

struct Costs {
    double atomByName;
    double atomById;
    double gc;
};

Costs Measure(std::size_t count) {
    Costs costs{};
    ResetAtomTable();
    std::vector<std::string> names;
    std::vector<Atom> atoms;
    for (std::size_t n = 0; n < count; ++n) {
        names.push_back(AtomNameOf(n));
        atoms.push_back(FindOrMakeAtom(names.back(), true));
    }
    const auto picks = Sample(count);
    costs.atomByName = NanosecondsPerLookup(
        picks, [&](std::size_t n) { return std::size_t{FindOrMakeAtom(names[n], false)}; });
    costs.atomById = NanosecondsPerLookup(
        picks, [&](std::size_t n) { return reinterpret_cast<std::size_t>(AtomName(atoms[n])); });
    ClearAtomTable();

    // GC ids as a client hands them out: one after another from its id base.
    TestClient server{0};
    TestClient client{1};
    allClients[0] = &server.record();
    allClients[1] = &client.record();
    clientSlotCount = 2;
    // The records are the bench's own: freeing the table frees nothing else.
    RegisterBuiltInDeleteProcedure(GcResourceType, [](void*, ResourceId) {});
    SetUpClientResourceTable(server.record());
    SetUpClientResourceTable(client.record());
    std::vector<int> records(count);
    const ResourceId base = client.record().idBase;
    for (std::size_t n = 0; n < count; ++n) {
        AddResource(base + 1 + static_cast<ResourceId>(n), GcResourceType, &records[n]);
    }
    costs.gc = NanosecondsPerLookup(picks, [&](std::size_t n) {
        return reinterpret_cast<std::size_t>(
            LookupResourceByType(base + 1 + static_cast<ResourceId>(n), GcResourceType));
    });
    ReleaseAllResources();
    allClients = {};
    clientSlotCount = 0;
    return costs;
}

void PrintRow(const char* what, double few, double many) {
    const double ratio = many / few;
    std::printf("%-20s %10.1f %10.1f %8.2f  %s\n", what, few, many, ratio,
                ratio <= 2.0 ? "met" : "NOT MET");
}

}  // namespace

int main() {
    const Costs few = Measure(SmallTable);
    const Costs many = Measure(LargeTable);
    std::printf("%-20s %10s %10s %8s  %s\n", "lookup (ns)", "of 1,000", "of 100,000", "ratio",
                "at most 2");
    PrintRow("atom by name", few.atomByName, many.atomByName);
    PrintRow("atom by number", few.atomById, many.atomById);
    PrintRow("GC by id", few.gc, many.gc);
    return 0;
}
