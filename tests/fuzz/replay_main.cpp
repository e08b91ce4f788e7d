// The bounded pass of a fuzz target for builds without libFuzzer: every input of the given
// files and folders runs once, then a fixed number of mutations of them, made by a
// pseudo-random generator with a fixed seed, so that every run is the same run.
//
//   <target>_replay [--mutations N] PATH...
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

using Input = std::vector<std::uint8_t>;

void ReadInputs(const std::filesystem::path& path, std::vector<Input>& inputs) {
    if (std::filesystem::is_directory(path)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());  // the order of the folder is not fixed
        for (const auto& file : files) ReadInputs(file, inputs);
        return;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return;
    inputs.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void Run(const Input& input) {
    // An empty vector has no data pointer to give; the engine passes a valid one.
    static const std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
}

/// One mutation of the kinds that find most: flipped bits, bytes set to edge values,
/// bytes inserted, removed and repeated, and a piece of another input spliced in.
Input Mutate(const Input& base, const std::vector<Input>& inputs, std::mt19937& random) {
    Input input = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 6) {
        case 0:
            if (!input.empty()) input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 1: {
            constexpr std::uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
            if (!input.empty()) input[at] = edges[random() % std::size(edges)];
            break;
        }
        case 2:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<std::uint8_t>(random()));
            break;
        case 3:
            if (!input.empty()) {
                const std::size_t count =
                    std::min<std::size_t>(1 + random() % 8, input.size() - at);
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 4:
            if (!input.empty()) {
                const std::size_t count =
                    std::min<std::size_t>(1 + random() % 16, input.size() - at);
                const Input piece(input.begin() + static_cast<std::ptrdiff_t>(at),
                                  input.begin() + static_cast<std::ptrdiff_t>(at + count));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(),
                             piece.end());
            }
            break;
        default: {
            const Input& other = inputs[random() % inputs.size()];
            if (other.empty()) break;
            const std::size_t from = random() % other.size();
            const std::size_t count = std::min<std::size_t>(1 + random() % 64, other.size() - from);
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + count));
            break;
        }
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 1000;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mutations" && i + 1 < argc) {
            mutations = std::stol(argv[++i]);
            continue;
        }
        ReadInputs(argument, inputs);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const Input& input : inputs) Run(input);

    std::mt19937 random(20261229);
    for (long i = 0; i < mutations; ++i) {
        Run(Mutate(inputs[static_cast<std::size_t>(i) % inputs.size()], inputs, random));
    }
    std::printf("%zu inputs and %ld mutations ran clean\n", inputs.size(), mutations);
    return 0;
}
