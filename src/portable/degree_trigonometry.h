#pragma once
// Sine and cosine of angles in degrees, exact on the axes so that quadrant boundaries fall on
// whole pixels: the arcs' stroke tables and their caps and joins must agree there.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

inline constexpr double RadiansPerDegree = 0.017453292519943295;

/// The value of a table of the four axes at a multiple of 90 degrees.
inline double AxisValue(double a, const std::array<double, 4>& axes) {
    const auto n = static_cast<std::int64_t>(a / 90) % 4;
    return axes[static_cast<std::size_t>(n < 0 ? n + 4 : n)];
}

inline double DegreeSin(double a) {
    if (std::floor(a / 90) == a / 90) return AxisValue(a, {0.0, 1.0, 0.0, -1.0});
    return std::sin(a * RadiansPerDegree);
}

inline double DegreeCos(double a) {
    if (std::floor(a / 90) == a / 90) return AxisValue(a, {1.0, 0.0, -1.0, 0.0});
    return std::cos(a * RadiansPerDegree);
}
