#pragma once
// The encrypted audio store: each recording one EncryptedBlob in "audio", named by the clock in
// milliseconds, a hyphen, the client's file name and ".vault".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "core/result.h"

namespace tavrino {

class VaultState;

// The stored file's name for the client's file name `name` at `ms`. A long client name loses
// the end of its stem (never its suffix, never a character in half) so that the stored name and
// the decrypted copy made of it for processing, named by a second clock value, each fit.
std::string stored_audio_name(std::int64_t ms, std::string_view name);

// Encrypts `bytes` in place under the data key and writes the blob, flushed, to a temporary
// file in `folder` that goes again unless committed.
Result<TempFile> write_encrypted_temporary(VaultState& vault, const std::filesystem::path& folder,
                                           std::vector<std::uint8_t>& bytes);

// The blob's size for a recording of `bytes` bytes.
std::uint64_t stored_audio_bytes(std::uint64_t bytes);

}  // namespace tavrino
