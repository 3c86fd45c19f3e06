// The stand-in model hub as a program, for the page's scenarios: it serves every catalog model
// over HTTPS on loopback with a small generated file, prints one JSON line
// {"hub": address, "ca": path of the certificate to trust} and serves until its standard input
// ends. Arguments: --size BYTES (each model file, default 262144) and --block-ms N (the file is
// sent in 8 KiB blocks N ms apart, so a scenario can pause or stop a download on its way).
// Lines on standard input steer it, each answered with one line "ok" once it holds:
//   hold     file transfers stop sending after their current block and wait
//   release  held transfers go on
//   fail     the hub breaks: running transfers are cut, and every request is answered 503
//   recover  the hub answers again

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "model_catalog/model_catalog.h"
#include "models/fake_repository.h"
#include "models/stand_in_hub.h"

namespace {

using tavrino::testing::FakeRepository;
using tavrino::testing::HubReply;
using tavrino::testing::HubRequest;

constexpr std::size_t kBlock = 8192;

std::atomic<bool> held{false};
std::atomic<bool> failing{false};

struct ServedFile {
  std::string content;
  std::string digest;
};

std::string generated_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

void serve_file(const ServedFile& file, const HubRequest& request, HubReply& reply,
                unsigned block_ms) {
  const std::uint64_t full = file.content.size();
  std::uint64_t offset = 0;
  if (request.range && request.range->starts_with("bytes="))
    offset = std::strtoull(request.range->c_str() + 6, nullptr, 10);
  if (offset >= full && full > 0) {
    reply.answer(416, "Range Not Satisfiable", "");
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (offset > 0) {
    headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                              std::to_string(full - 1) + "/" +
                                              std::to_string(full));
  }
  if (!reply.head(offset > 0 ? 206 : 200, offset > 0 ? "Partial Content" : "OK", full - offset,
                  headers))
    return;
  for (std::uint64_t at = offset; at < full; at += kBlock) {
    while (held && !failing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (failing) return;  // the connection closes short of its length: a broken stream
    if (!reply.write(std::string_view(file.content).substr(at, kBlock))) return;
    if (block_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(block_ms));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 262144;
  unsigned block_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--size")
      size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (name == "--block-ms")
      block_ms = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else {
      std::cerr << "unknown argument " << name << "\n";
      return 2;
    }
  }

  // Listing and file paths of every catalog model.
  std::map<std::string, nlohmann::json> listings;
  std::map<std::string, ServedFile> files;
  std::uint32_t seed = 7;
  for (const auto& entry : tavrino::ModelCatalog::entries()) {
    ServedFile file{generated_bytes(size, seed++), {}};
    file.digest = FakeRepository::sha256_hex(file.content);
    std::string repo(entry.repo), name(entry.file);
    listings["/api/models/" + repo + "?blobs=true"] = {
        {"id", repo},
        {"siblings",
         {{{"rfilename", ".gitattributes"}, {"size", 1519}},
          {{"rfilename", name}, {"size", size}, {"lfs", {{"oid", file.digest}, {"size", size}}}}}}};
    files["/" + repo + "/resolve/main/" + name + "?download=true"] = std::move(file);
  }

  tavrino::testing::StandInHub hub;
  hub.set_handler([&](const HubRequest& request, HubReply& reply) {
    if (failing) {
      reply.answer(503, "Service Unavailable", "hub failing");
    } else if (auto listing = listings.find(request.target); listing != listings.end()) {
      reply.answer(200, "OK", listing->second.dump(), {{"Content-Type", "application/json"}});
    } else if (auto file = files.find(request.target); file != files.end()) {
      serve_file(file->second, request, reply, block_ms);
    } else {
      reply.answer(404, "Not Found", "no such file");
    }
  });

  // The certificate goes to a file of its own beside nothing else of the caller's.
  char folder_template[] = "/tmp/tavrino-hub-XXXXXX";
  if (!::mkdtemp(folder_template)) return 1;
  std::filesystem::path ca = std::filesystem::path(folder_template) / "hub-ca.pem";
  std::ofstream(ca) << hub.certificate_pem();

  std::cout << nlohmann::json{{"hub", hub.address()}, {"ca", ca.string()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "hold")
      held = true;
    else if (line == "release")
      held = false;
    else if (line == "fail")
      failing = true;
    else if (line == "recover")
      failing = false;
    else
      continue;
    std::cout << "ok" << std::endl;
  }
  std::filesystem::remove_all(folder_template);
  return 0;
}
