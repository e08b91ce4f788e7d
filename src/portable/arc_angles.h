#pragma once
// Arc angles in the protocol's unit, 1/64 of a degree.

inline constexpr int FullCircle = 23040;
inline constexpr int HalfCircle = 11520;
inline constexpr int Quadrant = 5760;
inline constexpr int ThreeQuadrants = 17280;
inline constexpr int Octant = 2880;
