// Two costs of a model download, each against a reference measured in the same run:
//  - verifying a file with our SHA-256 reader against `openssl dgst -sha256` on the same file
//    (the machine's hashing speed);
//  - downloading it from a stand-in hub on loopback over HTTPS against `curl` fetching the same
//    URL into a file. Our transfer phase (until verification starts, the file flushed to disk)
//    is compared with curl plus a flush of its file; the whole call is printed beside it.
// Usage: bench_model_download [size in MiB, default 2048]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/child_process.h"
#include "lib/model_download/model_download.h"
#include "lib/model_download/sha256_file.h"
#include "models/stand_in_hub.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using tavrino::testing::HubReply;
using tavrino::testing::HubRequest;
using Clock = std::chrono::steady_clock;

constexpr const char* kModel = "parakeet-tdt-0-6b-v3";
constexpr const char* kRepo = "handy-computer/parakeet-tdt-0.6b-v3-gguf";
constexpr const char* kFile = "parakeet-tdt-0.6b-v3-Q4_K_M.gguf";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void make_file(const fs::path& path, std::uint64_t size) {
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  tavrino::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  for (std::uint64_t done = 0; done < size; done += 8 * block.size()) {
    for (auto& word : block) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      word = state;
    }
    if (::write(out.get(), block.data(), 8 * block.size()) !=
        static_cast<ssize_t>(8 * block.size()))
      std::abort();
  }
}

// Runs a program to its end; its wall time in seconds, or a negative value when it failed.
double run_timed(std::vector<std::string> argv) {
  tavrino::ChildOptions options;
  options.argv = std::move(argv);
  auto start = Clock::now();
  auto child = tavrino::ChildProcess::start(options);
  if (!child || !child->wait().success()) return -1;
  return seconds_since(start);
}

// Serves the listing and the file straight from disk, 1 MiB per write.
void serve_from_disk(const fs::path& file, std::uint64_t size, const std::string& digest,
                     const HubRequest& request, HubReply& reply) {
  if (request.target.starts_with("/api/models/")) {
    nlohmann::json listing = {
        {"siblings",
         {{{"rfilename", kFile}, {"size", size}, {"lfs", {{"sha256", digest}, {"size", size}}}}}}};
    reply.answer(200, "OK", listing.dump());
    return;
  }
  if (!reply.head(200, "OK", size)) return;
  tavrino::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::string block(1 << 20, '\0');
  for (;;) {
    ssize_t got = ::read(in.get(), block.data(), block.size());
    if (got <= 0 || !reply.write(std::string_view(block.data(), static_cast<std::size_t>(got))))
      return;
  }
}

// Notes when the transfer ends, which is when verification begins.
class TimedApp : public tavrino::testing::TestApp {
 public:
  void emit(std::string_view, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    if (payload["phase"] == "verifying" && !verifying_) verifying_ = Clock::now();
  }
  std::optional<Clock::time_point> verifying() {
    std::lock_guard lock(mutex_);
    return verifying_;
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> verifying_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
  const std::uint64_t size = mib << 20;
  const double mb = static_cast<double>(size) / 1e6;
  tavrino::testing::TempFolder folder;
  fs::path source = folder.path() / "source.gguf";
  make_file(source, size);
  std::printf("file: %llu MiB\n", static_cast<unsigned long long>(mib));

  // Verify: best of three for each side, alternating, from the page cache.
  std::string digest;
  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto hashed = tavrino::sha256_file_blocking(source);
    if (!hashed) return std::fprintf(stderr, "%s\n", hashed.error().c_str()), 1;
    ours = std::min(ours, seconds_since(start));
    digest = *hashed;
    double openssl = run_timed({"/usr/bin/openssl", "dgst", "-sha256", "-r", source.string()});
    if (openssl < 0) return std::fprintf(stderr, "openssl failed\n"), 1;
    reference = std::min(reference, openssl);
  }
  std::printf("verify: sha256_file %.0f MB/s, openssl dgst %.0f MB/s, ratio %.2fx\n", mb / ours,
              mb / reference, reference / ours);

  // Download: best of three for each side, alternating.
  tavrino::testing::StandInHub hub;
  hub.set_handler([&](const HubRequest& request, HubReply& reply) {
    serve_from_disk(source, size, digest, request, reply);
  });
  fs::path ca = folder.path() / "hub-ca.pem";
  std::ofstream(ca) << hub.certificate_pem();
  const std::string url = hub.address() + "/" + kRepo + "/resolve/main/" + kFile + "?download=true";
  // Our transfer ends with the file flushed to stable storage, so the reference is curl plus
  // `sync --data` on its file; curl alone is printed as well.
  double transfer = 1e9, whole = 1e9, curl = 1e9, curl_synced = 1e9;
  for (int round = 0; round < 3; ++round) {
    fs::path fetched = folder.path() / "curl.gguf";
    double took = run_timed(
        {"/usr/bin/curl", "-s", "-f", "--cacert", ca.string(), "-o", fetched.string(), url});
    double synced = run_timed({"/usr/bin/sync", "--data", fetched.string()});
    if (took < 0 || synced < 0 || fs::file_size(fetched) != size)
      return std::fprintf(stderr, "curl failed\n"), 1;
    curl = std::min(curl, took);
    curl_synced = std::min(curl_synced, took + synced);
    fs::remove(fetched);

    TimedApp app;
    tavrino::DownloadSettings settings;
    settings.hub = hub.address();
    settings.extra_roots_pem = hub.certificate_pem();
    auto start = Clock::now();
    auto done = tavrino::download_model_files(app, {kModel, kRepo, kFile}, settings);
    if (!done) return std::fprintf(stderr, "download failed: %s\n", done.error().c_str()), 1;
    whole = std::min(whole, seconds_since(start));
    if (auto verifying = app.verifying()) {
      transfer = std::min(transfer, std::chrono::duration<double>(*verifying - start).count());
    }
  }
  std::printf("download: transfer with flush %.0f MB/s, curl with sync %.0f MB/s, ratio %.2fx\n",
              mb / transfer, mb / curl_synced, curl_synced / transfer);
  std::printf("download: curl alone (no flush) %.0f MB/s, ratio %.2fx\n", mb / curl,
              curl / transfer);
  std::printf("download: whole call with verification %.0f MB/s, ratio to curl with sync %.2fx\n",
              mb / whole, curl_synced / whole);
  return 0;
}
