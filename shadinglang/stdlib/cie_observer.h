#pragma once
// The CIE 1931 2-degree standard observer: how strongly the eye's X, Y and Z
// responses react to light of one wavelength. Spectral colours and black-body
// emission are both sums against these curves.

#include "shadinglang/stdlib/dual.h"

namespace zosl::stdlib {

// Published colour-matching functions, tabulated every 5 nm.
inline constexpr int kCieFirstNm = 360;
inline constexpr int kCieStepNm = 5;
inline constexpr int kCieSamples = 95;  // 360 nm to 830 nm

// Sample i of the table (wavelength kCieFirstNm + i * kCieStepNm).
Vec3 cieSample(int i);

// The four-decimal table (380 nm to 780 nm), linear between samples; zero
// below 375 nm and from 780 nm on.
Vec3 cieColorMatch(float nanometres);

}  // namespace zosl::stdlib
