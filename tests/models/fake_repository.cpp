/*
 * Serves one model repository for tests through the hub: the constructor builds a JSON listing
 * that carries the file's size and SHA-256, then registers serve as the hub's handler. serve
 * answers listing requests from that listing or from an override set by answer_listing, and
 * answers 404 to unknown paths. For each file request it pops at most one queued fault, and
 * serve_file writes the answer shaped by that fault. The override and the fault queue are guarded
 * by mutex_, because tests change them while the hub's thread is serving.
 */
#include "models/fake_repository.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <openssl/evp.h>

namespace tavrino::testing {

FakeRepository::FakeRepository(StandInHub& hub, std::string repo, std::string file,
                               std::string content)
    : hub_(hub), repo_(std::move(repo)), file_(std::move(file)), content_(std::move(content)) {
  // Hidden files, README.md and LICENSE are listed too, as the real hub does.
  listing_ = {
      {"id", repo_},
      {"siblings",
       {{{"rfilename", ".gitattributes"}, {"size", 1519}},
        {{"rfilename", file_},
         {"size", content_.size()},
         {"lfs", {{"oid", sha256_hex(content_)}, {"size", content_.size()}}}},
        {{"rfilename", "README.md"}, {"size", 12}},
        {{"rfilename", "other.gguf"}, {"size", 77}, {"lfs", {{"oid", std::string(64, 'a')}}}}}}};
  // The handler captures this, and the hub keeps calling it until another handler is set, so this
  // object has to stay alive that long.
  hub_.set_handler([this](const HubRequest& request, HubReply& reply) { serve(request, reply); });
}

std::string FakeRepository::sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-256 fills 32 bytes of digest and sets size to 32, so the loop below yields 64 lowercase
  // hex characters, high nibble first (byte 0x3c gives "3c").
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// Once set, the override is never cleared, so every later listing request gets this status and
// body instead of listing_.
void FakeRepository::answer_listing(int status, std::string body) {
  std::lock_guard lock(mutex_);
  listing_answer_ = {status, std::move(body)};
}

void FakeRepository::add_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void FakeRepository::serve(const HubRequest& request, HubReply& reply) {
  if (request.target.starts_with("/api/models/")) {
    std::pair<int, std::string> answer;
    {
      std::lock_guard lock(mutex_);
      // listing_ is serialized at request time, so edits made through file_entry() or listing()
      // before the request show up in the answer.
      answer = listing_answer_.value_or(std::pair<int, std::string>{200, listing_.dump()});
    }
    reply.answer(answer.first, answer.first == 200 ? "OK" : "Error", answer.second,
                 {{"Content-Type", "application/json"}});
    return;
  }
  // Only two file paths are served: the hub's resolve URL and the /cdn/ path that the redirect
  // faults point to.
  if (request.target != "/" + repo_ + "/resolve/main/" + file_ + "?download=true" &&
      request.target != "/cdn/" + file_) {
    reply.answer(404, "Not Found", "no such file");
    return;
  }
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    // Faults are used first in, first out, one per file request. Listing requests and 404 answers
    // leave the queue untouched, and once it is empty, file requests are served normally.
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
  }
  serve_file(request, reply, fault);
}

void FakeRepository::serve_file(const HubRequest& request, HubReply& reply,
                                std::optional<Fault> fault) {
  std::optional<FaultKind> kind;
  if (fault) kind = fault->kind;
  std::uint64_t offset = 0;
  if (request.range && request.range->starts_with("bytes="))
    offset = std::stoull(request.range->substr(6));
  if (kind == FaultKind::kIgnoreRange) offset = 0;
  if (kind == FaultKind::kStatus) {
    // amount is the status itself, so amount 503 answers "503 Injected" with an empty body.
    reply.answer(static_cast<int>(fault->amount), "Injected", "");
    return;
  }
  // Without a Range header this fault does nothing and the file is served normally.
  if (kind == FaultKind::kRefuseRange && request.range) {
    reply.answer(416, "Range Not Satisfiable", "");
    return;
  }
  if (kind == FaultKind::kRedirectHttps || kind == FaultKind::kRedirectHttp) {
    std::string target = hub_.address() + "/cdn/" + file_;
    if (kind == FaultKind::kRedirectHttp) target.replace(0, 5, "http");
    reply.answer(302, "Found", "", {{"Location", target}});
    return;
  }
  if (kind == FaultKind::kTailChunked) {
    // Lets a test resume a sparse partial file near the size limits without a length that the
    // download could refuse up front: only the received bytes count then.
    std::string range =
        "bytes " + std::to_string(offset) + "-" + std::to_string(offset + fault->amount - 1) + "/*";
    if (!reply.head(206, "Partial Content", std::nullopt,
                    {{"Content-Range", range}, {"Transfer-Encoding", "chunked"}}))
      return;
    char size[32];
    // The chunk size is written in hex, so 16 bytes give "10\r\n"; the zero-size chunk then ends
    // the body.
    std::snprintf(size, sizeof(size), "%llx\r\n", static_cast<unsigned long long>(fault->amount));
    reply.write(std::string(size) + std::string(fault->amount, 'x') + "\r\n0\r\n\r\n");
    return;
  }
  // full is the total length announced in headers; kAnnounceLength replaces the real size with
  // amount.
  std::uint64_t full = kind == FaultKind::kAnnounceLength ? fault->amount : content_.size();
  // An offset at or past the end gives an empty body instead of throwing.
  std::string body = content_.substr(std::min<std::uint64_t>(offset, content_.size()));
  // Flips the middle byte, so the length stays right but the digest no longer matches; for a
  // 10-byte body index 5 changes.
  if (kind == FaultKind::kWrongBytes && !body.empty()) body[body.size() / 2] ^= 0x5A;
  // kWrongContentRange forces 206 for any Range request, even "bytes=0-", which would otherwise
  // get 200.
  bool partial = offset > 0 || (kind == FaultKind::kWrongContentRange && request.range);
  std::vector<std::pair<std::string, std::string>> headers;
  if (partial) {
    // For 100 bytes of content at offset 40 this gives "bytes 40-99/100"; kWrongContentRange gives
    // "bytes 0-99/100" while the body still starts at byte 40.
    std::uint64_t first = kind == FaultKind::kWrongContentRange ? 0 : offset;
    headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(full - 1) + "/" +
                                              std::to_string(full));
  }
  // Content-Length is full minus offset, so kAnnounceLength with amount 1000 at offset 0 announces
  // 1000 bytes and then sends only 10.
  if (!reply.head(partial ? 206 : 200, partial ? "Partial Content" : "OK", full - offset, headers))
    return;
  if (kind == FaultKind::kAnnounceLength) {
    reply.write(body.substr(0, 10));
    return;
  }
  if (kind == FaultKind::kDropAfter) {
    reply.write(body.substr(0, fault->amount));
    return;
  }
  if (kind == FaultKind::kTrickle) {
    // Sends 1024-byte blocks with a pause after each, and stops as soon as a write fails because
    // the client left.
    for (std::size_t at = 0; at < body.size(); at += 1024) {
      if (!reply.write(body.substr(at, 1024))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->amount));
    }
    return;
  }
  reply.write(body);
}

}  // namespace tavrino::testing
