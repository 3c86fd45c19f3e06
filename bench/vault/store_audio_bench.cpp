// `store_audio` of a recording through the router (argument decoding, encryption, writing the
// file) against libsodium encrypting the same bytes in memory. Each side runs in its own child
// process so that its peak memory is its own.

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/vault/bench_app.h"
#include "core/command_args.h"
#include "vault/key_derivation.h"

using namespace tavrino;
using Clock = std::chrono::steady_clock;

namespace {

struct Measure {
  double seconds = 0;
  double extra_mib = 0;
  bool ok = false;
};

template <class Work>
Measure in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Measure m = work();
    if (::write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (::read(fds[0], &m, sizeof m) != sizeof m) m.ok = false;
  ::close(fds[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 100;
  const std::size_t count = mib << 20;
  std::mt19937 gen(11);
  std::vector<std::uint8_t> audio(count);
  for (auto& b : audio) b = static_cast<std::uint8_t>(gen());
  std::string text =
      "{\"filename\":\"Aufnahme.m4a\",\"bytes\":" + encode_byte_array(audio.data(), audio.size()) +
      "}";

  Measure store = in_child([&] {
    Measure m;
    audio.clear();
    audio.shrink_to_fit();
    // The derivation's cost is not what this measures.
    set_kdf_cost_for_tests(KdfCost{8, 1, 1});
    bench::TempApp app;
    Application application(app);
    if (!bench::call_blocking(application, "setup_vault",
                              R"({"password":"korrektes-pferd-batterie"})"))
      return m;
    // The text arrives from the page as the router's own copy; it is resident before timing.
    volatile char sink = 0;
    for (std::size_t i = 0; i < text.size(); i += 4096) sink = sink + text[i];
    bench::reset_peak_memory();
    const long base = bench::status_kib("VmRSS:");
    auto start = Clock::now();
    auto stored = bench::call_blocking(application, "store_audio", std::move(text));
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.extra_mib = (bench::status_kib("VmHWM:") - base) / 1024.0;
    m.ok = stored.ok();
    if (!stored) std::fprintf(stderr, "store_audio failed: %s\n", stored.error().c_str());
    return m;
  });

  // The router's argument decoding alone, to tell its share from that of this command.
  Measure decode = in_child([&] {
    Measure m;
    audio.clear();
    audio.shrink_to_fit();
    volatile char sink = 0;
    for (std::size_t i = 0; i < text.size(); i += 4096) sink = sink + text[i];
    bench::reset_peak_memory();
    auto start = Clock::now();
    auto args = CommandArgs::parse("store_audio", std::move(text));
    m.ok = args && args->check_bytes("bytes") && args->take_bytes("bytes")->size() == count;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return m;
  });

  Measure sodium = in_child([&] {
    Measure m;
    text.clear();
    text.shrink_to_fit();
    if (sodium_init() < 0) return m;
    // A private copy, faulted in before timing: the reference is the cipher alone, not the
    // copy-on-write faults of the parent's pages.
    std::vector<std::uint8_t> bytes(audio.begin(), audio.end());
    std::uint8_t key[32], nonce[24], tag[16];
    randombytes_buf(key, sizeof key);
    randombytes_buf(nonce, sizeof nonce);
    bench::reset_peak_memory();
    const long base = bench::status_kib("VmRSS:");
    auto start = Clock::now();
    m.ok = crypto_aead_xchacha20poly1305_ietf_encrypt_detached(bytes.data(), tag, nullptr,
                                                               bytes.data(), bytes.size(), nullptr,
                                                               0, nullptr, nonce, key) == 0;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.extra_mib = (bench::status_kib("VmHWM:") - base) / 1024.0;
    return m;
  });
  if (!store.ok || !sodium.ok || !decode.ok) {
    std::fprintf(stderr, "a side failed\n");
    return 1;
  }
  const double mb = count / 1e6;
  std::printf("store_audio of %zu MiB of audio (%.0f MB of JSON text)\n", mib, text.size() / 1e6);
  std::printf(
      "  through the router : %8.1f MB/s of audio, peak extra memory %7.1f MiB (%.2fx audio)\n",
      mb / store.seconds, store.extra_mib, store.extra_mib / mib);
  std::printf("  of that, argument decoding %.2f s; the rest (encrypt, write) %8.1f MB/s\n",
              decode.seconds, mb / (store.seconds - decode.seconds));
  std::printf("  libsodium in memory: %8.1f MB/s of audio, peak extra memory %7.1f MiB\n",
              mb / sodium.seconds, sodium.extra_mib);
  std::printf(
      "  speed ratio store/in-memory: %.2fx (aim >= 0.5x), without decoding %.2fx; memory/audio: "
      "%.2fx (aim < 2x)\n",
      sodium.seconds / store.seconds, sodium.seconds / (store.seconds - decode.seconds),
      store.extra_mib / mib);
  return 0;
}
