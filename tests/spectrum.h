// Spectra of rendered sound for the synthesiser's tests: an FFT and the
// share of a stretch's energy that lies inside a band.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace test_support {

inline void fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w =
        std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

// The four-term Blackman-Harris window at i of n (sidelobes below -92 dB).
inline double blackman_harris(std::size_t i, std::size_t n) {
  const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
  return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// Power spectrum of `samples` under the Blackman-Harris window, zero-padded
// to a power of two n: power[k] for k < n / 2, bin k at k * bin_hz.
inline std::vector<double> power_spectrum(std::span<const std::int16_t> samples, int rate,
                                          double& bin_hz) {
  std::size_t n = 1;
  while (n < samples.size())
    n <<= 1;
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < samples.size(); ++i)
    x[i] = blackman_harris(i, samples.size()) * samples[i];
  fft(x);
  bin_hz = static_cast<double>(rate) / static_cast<double>(n);
  std::vector<double> power(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k)
    power[k] = std::norm(x[k]);
  return power;
}

// How far (dB) the energy outside [low_hz, high_hz] lies below the energy
// inside it, counting everything from 20 Hz to the Nyquist frequency.
inline double band_over_rest_db(std::span<const std::int16_t> samples, int rate, double low_hz,
                                double high_hz) {
  double bin_hz = 0;
  const std::vector<double> power = power_spectrum(samples, rate, bin_hz);
  double in = 0, out = 0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < 20) continue;
    (f >= low_hz && f <= high_hz ? in : out) += power[k];
  }
  return 10 * std::log10(in / out);
}

}  // namespace test_support
