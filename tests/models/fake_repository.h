#pragma once
// One model repository on the stand-in hub: its listing and its file, served with Range
// support, and a queue of faults applied to the following file requests, one fault each.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "models/stand_in_hub.h"

namespace tavrino::testing {

enum class FaultKind {
  kDropAfter,          // send `amount` body bytes, then drop the connection
  kIgnoreRange,        // answer 200 with the whole file even to a Range request
  kRefuseRange,        // answer 416 to a Range request
  kWrongContentRange,  // answer 206 with a Content-Range that starts at 0
  kWrongBytes,         // serve the file with one byte changed
  kStatus,             // answer the status `amount` without a body
  kTrickle,            // send 1 KiB blocks `amount` ms apart
  kRedirectHttps,      // redirect to another HTTPS path of the hub
  kRedirectHttp,       // redirect to plain HTTP
  kAnnounceLength,     // announce `amount` bytes of file length, send 10, drop
  kTailChunked,        // answer any Range with `amount` bytes, chunked, no length announced
};

struct Fault {
  FaultKind kind;
  std::uint64_t amount = 0;
};

class FakeRepository {
 public:
  FakeRepository(StandInHub& hub, std::string repo, std::string file, std::string content);

  // The listing's entry for the file; tests change it to drop the digest or alter the size.
  nlohmann::json& file_entry() { return listing_["siblings"][1]; }
  nlohmann::json& listing() { return listing_; }
  // Replaces the whole listing answer.
  void answer_listing(int status, std::string body);
  void add_fault(Fault fault);
  const std::string& content() const { return content_; }
  static std::string sha256_hex(const std::string& bytes);

 private:
  void serve(const HubRequest& request, HubReply& reply);
  void serve_file(const HubRequest& request, HubReply& reply, std::optional<Fault> fault);

  StandInHub& hub_;
  std::string repo_, file_, content_;
  nlohmann::json listing_;
  std::optional<std::pair<int, std::string>> listing_answer_;
  std::mutex mutex_;
  std::deque<Fault> faults_;
};

}  // namespace tavrino::testing
