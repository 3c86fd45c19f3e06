/*
 * buffer_level reduces one buffer of a source to its root mean square; LevelMeter keeps each
 * source's latest reading and, when a write is due, answers the louder fresh one, which level_text
 * lays out as text.
 */
#include "level_meter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace capturon {

double buffer_level(const float* samples, std::size_t frames, std::size_t channels) {
  const std::size_t count = frames * channels;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * double(samples[i]);
  // The divisor is at least 1, so an empty buffer gives 0 rather than 0/0; samples 0.5 and -0.5
  // give sqrt(0.5/2) = 0.5.
  return std::min(std::sqrt(sum / double(std::max<std::size_t>(count, 1))), 1.0);
}

std::string level_text(double level) {
  // Shortest round-trip digits first, then laid out the way the meter's reader expects.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, level, std::chars_format::scientific);
  std::string scientific(buffer, end);
  const auto e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Zero is kept out here because its exponent is 0; 2.5e-07 gives digits "25" and exponent -7, so
  // the text is "2.5e-07".
  if (level != 0 && (exponent < -4 || exponent >= 16)) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    const int magnitude = std::abs(exponent);
    text += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) text += "0";
    return text + std::to_string(magnitude);
  }
  if (level == 0) return sign + "0.0";
  std::string whole, fraction;
  if (exponent >= 0) {
    const std::size_t point = std::size_t(exponent) + 1;
    if (digits.size() < point) digits.append(point - digits.size(), '0');
    whole = digits.substr(0, point);
    fraction = digits.substr(point);
  } else {
    whole = "0";
    // The point is followed by leading zeros: 1.25e-02 gives "0" plus "125", so "0.0125".
    fraction = std::string(std::size_t(-exponent - 1), '0') + digits;
  }
  if (fraction.empty()) fraction = "0";
  return sign + whole + "." + fraction;
}

std::optional<double> LevelMeter::update(SoundSource source, double level, double now) {
  readings_[std::size_t(source)] = Reading{level, now, true};
  if (now - last_write_ < kRefreshSeconds) return std::nullopt;
  last_write_ = now;
  double loudest = 0;
  // Readings older than the window are skipped, so with both sources silent for 0.5 s the answer
  // is 0.
  for (const Reading& reading : readings_) {
    if (reading.present && now - reading.at < kWindowSeconds)
      loudest = std::max(loudest, reading.level);
  }
  return loudest;
}

}  // namespace capturon
