// Unlocking the vault through the router against a bare Argon2id derivation with the same
// parameters (64 MiB, 3 passes, 1 lane, 32 bytes), in the same run.

#include <argon2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/vault/bench_app.h"

using namespace tavrino;
using Clock = std::chrono::steady_clock;

namespace {

// The bare derivation hashes these same bytes, so this must match the password given to
// setup_vault and unlock_vault.
constexpr const char* kPassword = "korrektes-pferd-batterie";
// An odd count gives the median one real sample: with 11 rounds it is the sixth value after
// sorting.
constexpr int kRounds = 11;

// Takes the values by copy because it sorts them, and needs at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The best round of each side; the ratio shows it next to the median as a figure less touched by
// passing load.
double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main() {
  bench::TempApp app;
  Application application(app);
  if (auto setup = bench::call_blocking(application, "setup_vault",
                                        R"({"password":"korrektes-pferd-batterie"})");
      !setup) {
    std::fprintf(stderr, "setup failed: %s\n", setup.error().c_str());
    return 1;
  }
  const std::vector<std::uint8_t> salt(16, 0x5a);
  std::vector<double> unlock_ms, bare_ms;
  // Interleaved, so drift in the machine's load touches both sides alike.
  for (int round = 0; round < kRounds; ++round) {
    // Each round locks first, so every timed unlock starts from a locked vault.
    if (!bench::call_blocking(application, "lock_vault", "{}")) return 1;
    // The clock spans the whole router call, so routing and answering count against the unlock.
    auto start = Clock::now();
    auto unlocked = bench::call_blocking(application, "unlock_vault",
                                         R"({"password":"korrektes-pferd-batterie"})");
    unlock_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!unlocked) {
      std::fprintf(stderr, "unlock failed: %s\n", unlocked.error().c_str());
      return 1;
    }

    std::uint8_t out[32];
    start = Clock::now();
    // m_cost is in KiB (65536 KiB is 64 MiB), with t_cost 3, one lane and a 32-byte output.
    const int code = argon2id_hash_raw(3, 65536, 1, kPassword, std::strlen(kPassword), salt.data(),
                                       salt.size(), out, sizeof out);
    bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (code != ARGON2_OK) return 1;
  }
  // For example, 330 ms against 300 ms gives 1.100x, right at the aim's limit.
  const double unlock = median(unlock_ms), bare = median(bare_ms);
  std::printf("unlock_vault through the router: %.1f ms (median of %d)\n", unlock, kRounds);
  std::printf("bare libargon2 Argon2id, same parameters: %.1f ms (median of %d)\n", bare, kRounds);
  std::printf("ratio unlock/bare: %.3fx median, %.3fx fastest (aim <= 1.1x)\n", unlock / bare,
              fastest(unlock_ms) / fastest(bare_ms));
  return 0;
}
