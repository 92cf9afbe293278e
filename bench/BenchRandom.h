#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tb::bench {

// A small, fast generator whose sequence is fixed by its seed on every
// platform (std:: distributions are not), so a corpus is the same bytes
// wherever it is generated.
class BenchRandom {
public:
    explicit BenchRandom(std::uint64_t seed) {
        for (auto& word : state_) {
            word = splitMix(seed);
        }
    }

    // Mixes several values into one seed, so each file draws its own stream.
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
        std::uint64_t x = a;
        x = splitMix(x) ^ b;
        x = splitMix(x) ^ c;
        return splitMix(x);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [low, high], both included.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        if (high <= low) {
            return low;
        }
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }

    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    bool chance(double probability) { return unit() < probability; }

    // Spread evenly over orders of magnitude: sizes and token counts look like this.
    std::int64_t logUniform(std::int64_t low, std::int64_t high) {
        const double a = std::log(static_cast<double>(low));
        const double b = std::log(static_cast<double>(high));
        return static_cast<std::int64_t>(std::exp(a + (b - a) * unit()));
    }

    // Index in [0, count) with a heavy head: a few projects and models get most of the work.
    std::size_t skewed(std::size_t count) {
        const double u = unit();
        return static_cast<std::size_t>(static_cast<double>(count) * u * u * u) % count;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    static std::uint64_t splitMix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_[4];
};

} // namespace tb::bench
