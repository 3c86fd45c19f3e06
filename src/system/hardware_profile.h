#pragma once
// What the machine offers local inference. The token "metal" in `preferred_backend` means "the
// local models can run here" (processor aarch64, or x86_64 with AVX2, and more than 15 GiB of
// memory after rounding); anything else is "unsupported" and the engine refuses its jobs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace tavrino {

struct GpuInfo {
  std::string name;
  std::string vendor;
  std::uint64_t vram_gb = 0;
  std::optional<std::string> driver_version;
};

struct HardwareProfile {
  std::string platform = "linux";
  std::uint64_t total_memory_gb = 0;  // GiB, rounded to nearest, halves up; 0 when unknown
  std::vector<GpuInfo> gpus;          // always empty here
  std::string preferred_backend = "unsupported";  // "metal" or "unsupported"
  bool is_development_backend = false;
  bool rocm_candidate = false;
};

// The record's JSON form, fields in declared order.
nlohmann::ordered_json to_json(const GpuInfo& gpu);
nlohmann::ordered_json to_json(const HardwareProfile& profile);

// The machine's answers as text, the way a system tool prints them; nothing when the source
// could not be asked.
struct HardwareReadings {
  std::optional<std::string> memory_bytes;    // physical memory in bytes, decimal
  std::optional<std::string> processor_flag;  // "1" when the processor qualifies
};

// The readings of this machine: memory from the kernel (its online memory blocks, else its
// usable total), the processor check from the build's architecture and, on x86_64, the
// processor's AVX2 flag.
HardwareReadings read_machine();

// Bytes in the online memory blocks listed under `memory_folder` (the kernel's
// /sys/devices/system/memory); nothing when the folder, its block size or any online block is
// missing.
std::optional<std::uint64_t> memory_from_blocks(const std::filesystem::path& memory_folder);

// Builds the profile from readings. Unreadable memory gives 0 GiB; anything but "1" (after
// trimming white space) as the processor flag means the processor does not qualify.
HardwareProfile hardware_profile_from(const HardwareReadings& readings);

// Bytes from a decimal text: trimmed, one leading plus allowed, must fit 64 bits.
std::optional<std::uint64_t> parse_memory_bytes(std::string_view text);
// Bytes to GiB, rounded to the nearest whole number, halves away from zero.
std::uint64_t memory_gib_rounded(std::uint64_t bytes);

// The profile of this machine. Never fails. In test builds the environment variable
// TAVRINO_TEST_HARDWARE set to "unsupported" or "metal" replaces the machine's readings, so the
// engine's and the page's refusals (and their happy paths on small machines) can be exercised.
HardwareProfile hardware_profile(const AppHandle& app);

}  // namespace tavrino
