#pragma once
// Memory for secrets (passwords, keys, key copies): wiped when released, never copied by accident.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrino {

// Overwrites memory with zeros in a way the optimiser cannot drop.
void wipe_memory(void* data, std::size_t size);
void wipe_string(std::string& text);
// Overwrites the stack below the caller's frame and clears the vector registers. Call it once
// a thread is done with a secret: copies of it stay in frames that returned (a thread's stack
// outlives the thread in glibc's cache), and the registers that copied it keep it until the
// lazy symbol binder or a signal saves them onto the stack.
void wipe_stack_below();

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  // An explicit copy, so every duplicate of a key is visible at the call site.
  SecretBytes clone() const { return SecretBytes(span()); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  void wipe();

 private:
  std::vector<std::uint8_t> bytes_;
};

// A string secret (password, recovery key text) wiped on release.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) {
    wipe_string(other.text_);
  }
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString() { wipe_string(text_); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tavrino
