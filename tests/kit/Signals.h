#pragma once

#include <cmath>
#include <cstdint>

/*  Deterministic test signals: the same values on every run and every machine. */
namespace signals
{
    /** White noise in [-1, 1), different per channel. */
    inline float noise (int channel, std::int64_t index)
    {
        auto x = (std::uint32_t) ((std::uint64_t) index * 2u + (std::uint64_t) channel) * 2654435761u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return (float) (x & 0xffffff) / (float) 0x800000 - 1.0f;
    }

    /** Two sines, a fast one and a slow one, offset per channel: never constant. */
    inline float tone (int channel, long long index)
    {
        return 0.5f * (float) std::sin (0.37 * (double) index + channel) + 0.25f * (float) std::sin (0.011 * (double) index);
    }
}
