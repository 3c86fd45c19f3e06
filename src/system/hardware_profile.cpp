#include "system/hardware_profile.h"

#include <sys/sysinfo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "core/decimal.h"

namespace tavrino {
namespace {

constexpr double kBytesPerGib = 1073741824.0;
// More than this many GiB (after rounding) are needed for the documentation model.
constexpr std::uint64_t kLeastMemoryGib = 15;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return text.str();
}

bool processor_qualifies() {
#if defined(__aarch64__)
  return true;
#elif defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

#ifdef TAVRINO_TEST_BUILD
std::optional<HardwareReadings> forced_readings() {
  const char* forced = std::getenv("TAVRINO_TEST_HARDWARE");
  if (!forced) return std::nullopt;
  std::string_view word(forced);
  if (word == "unsupported") return HardwareReadings{"8589934592", "0"};
  if (word == "metal") return HardwareReadings{"34359738368", "1"};
  return std::nullopt;
}
#endif

}  // namespace

nlohmann::ordered_json to_json(const GpuInfo& gpu) {
  nlohmann::ordered_json out;
  out["name"] = gpu.name;
  out["vendor"] = gpu.vendor;
  out["vram_gb"] = gpu.vram_gb;
  out["driver_version"] =
      gpu.driver_version ? nlohmann::ordered_json(*gpu.driver_version) : nullptr;
  return out;
}

nlohmann::ordered_json to_json(const HardwareProfile& profile) {
  nlohmann::ordered_json out;
  out["platform"] = profile.platform;
  out["total_memory_gb"] = profile.total_memory_gb;
  out["gpus"] = nlohmann::ordered_json::array();
  for (const auto& gpu : profile.gpus) out["gpus"].push_back(to_json(gpu));
  out["preferred_backend"] = profile.preferred_backend;
  out["is_development_backend"] = profile.is_development_backend;
  out["rocm_candidate"] = profile.rocm_candidate;
  return out;
}

std::optional<std::uint64_t> memory_from_blocks(const std::filesystem::path& memory_folder) {
  auto size_text = read_small_file(memory_folder / "block_size_bytes");
  if (!size_text) return std::nullopt;
  // The kernel prints the block size in hexadecimal without a prefix.
  std::string_view digits = trim(*size_text);
  std::uint64_t block_size = 0;
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  for (char c : digits) {
    int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) return std::nullopt;
    block_size = block_size * 16 + static_cast<std::uint64_t>(value);
  }
  if (block_size == 0) return std::nullopt;
  std::uint64_t blocks = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(memory_folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with("memory") || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos)
      continue;
    auto online = read_small_file(it->path() / "online");
    if (online && trim(*online) == "1") ++blocks;
  }
  if (ec || blocks == 0 || blocks > std::numeric_limits<std::uint64_t>::max() / block_size)
    return std::nullopt;
  return blocks * block_size;
}

HardwareReadings read_machine() {
  HardwareReadings readings;
  // The installed memory, as the user knows it from the machine's data sheet: the kernel's
  // usable total (sysinfo) lacks what firmware, graphics and the kernel itself reserved, which
  // can put a 16 GiB machine below the 15.5 GiB that the rounding needs. The memory blocks the
  // kernel manages come much closer; sysinfo stays as the fallback where they are not listed.
  if (auto from_blocks = memory_from_blocks("/sys/devices/system/memory")) {
    readings.memory_bytes = std::to_string(*from_blocks);
  } else if (struct sysinfo info{}; ::sysinfo(&info) == 0) {
    // totalram counts units of mem_unit bytes; the product cannot overflow for real memory
    // sizes, but a wrapped value would only make the machine look smaller, never larger.
    unsigned __int128 bytes = static_cast<unsigned __int128>(info.totalram) * info.mem_unit;
    if (bytes <= std::numeric_limits<std::uint64_t>::max()) {
      readings.memory_bytes = std::to_string(static_cast<std::uint64_t>(bytes));
    }
  }
  readings.processor_flag = processor_qualifies() ? "1" : "0";
  return readings;
}

std::optional<std::uint64_t> parse_memory_bytes(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_decimal_u64(text);
}

std::uint64_t memory_gib_rounded(std::uint64_t bytes) {
  return static_cast<std::uint64_t>(std::round(static_cast<double>(bytes) / kBytesPerGib));
}

HardwareProfile hardware_profile_from(const HardwareReadings& readings) {
  HardwareProfile profile;
  if (readings.memory_bytes) {
    if (auto bytes = parse_memory_bytes(*readings.memory_bytes)) {
      profile.total_memory_gb = memory_gib_rounded(*bytes);
    }
  }
  bool qualifies = readings.processor_flag && trim(*readings.processor_flag) == "1";
  profile.preferred_backend =
      qualifies && profile.total_memory_gb > kLeastMemoryGib ? "metal" : "unsupported";
  return profile;
}

HardwareProfile hardware_profile(const AppHandle&) {
#ifdef TAVRINO_TEST_BUILD
  if (auto forced = forced_readings()) return hardware_profile_from(*forced);
#endif
  return hardware_profile_from(read_machine());
}

}  // namespace tavrino
