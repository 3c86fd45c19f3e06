/*
 * Tests the hub metadata helpers: the digest and size taken from a file's LFS record, parsing the
 * model listing, the relative path check, partial file names, hub URLs, and which hub addresses
 * the download settings accept in place of the default.
 */
#include <gtest/gtest.h>

#include "lib/model_download/download_settings.h"
#include "lib/model_download/hub_metadata.h"

namespace tavrino {
namespace {

// kUpperHex mixes upper-case A with lower-case f, and kLowered is the form expected back.
const std::string kHex(64, 'a');
const std::string kUpperHex = std::string(32, 'A') + std::string(32, 'f');
const std::string kLowered = std::string(32, 'a') + std::string(32, 'f');

struct DigestCase {
  const char* what;
  std::optional<HuggingFaceLfs> lfs;
  std::optional<std::string> digest;
};

TEST(HubMetadata, DigestComesOnlyFromTheLfsRecordInItsTwoAcceptedForms) {
  // The sha256 field is tried first, then oid. A digest counts only as 64 hex characters, bare or
  // after "sha256:", in any case, and comes back lowercased. A sha256 field that is present but
  // invalid gives no digest rather than falling back to a valid oid. A 40-character git object id
  // is refused.
  const DigestCase cases[] = {
      {"no lfs record", std::nullopt, std::nullopt},
      {"sha256 plain", HuggingFaceLfs{std::nullopt, kHex, 5}, kHex},
      {"sha256 prefixed upper case", HuggingFaceLfs{std::nullopt, "sha256:" + kUpperHex, 5},
       kLowered},
      {"oid when sha256 absent", HuggingFaceLfs{"sha256:" + kHex, std::nullopt, 5}, kHex},
      {"63 characters beside a valid oid", HuggingFaceLfs{kHex, kHex.substr(1), 5}, std::nullopt},
      {"65 characters", HuggingFaceLfs{std::nullopt, kHex + "a", 5}, std::nullopt},
      {"other prefix", HuggingFaceLfs{std::nullopt, "sha512:" + kHex, 5}, std::nullopt},
      {"prefix without digest length", HuggingFaceLfs{std::nullopt, "sha256:" + kHex.substr(7), 5},
       std::nullopt},
      {"non-hexadecimal", HuggingFaceLfs{std::nullopt, std::string(63, 'a') + "g", 5},
       std::nullopt},
      {"git object id of 40", HuggingFaceLfs{std::string(40, 'b'), std::nullopt, 5}, std::nullopt},
      {"empty record", HuggingFaceLfs{}, std::nullopt},
  };
  for (const auto& c : cases) {
    HuggingFaceFile file{"m.gguf", 9, c.lfs};
    EXPECT_EQ(hugging_face_file_metadata(file).sha256, c.digest) << c.what;
  }
}

TEST(HubMetadata, SizePrefersTheLfsRecord) {
  // The LFS size 7 wins over the file size 9; without an LFS size the file size is used, and
  // without either the size stays unknown.
  EXPECT_EQ(hugging_face_file_metadata({"a", 9, HuggingFaceLfs{std::nullopt, kHex, 7}}).size, 7u);
  EXPECT_EQ(
      hugging_face_file_metadata({"a", 9, HuggingFaceLfs{std::nullopt, kHex, std::nullopt}}).size,
      9u);
  EXPECT_EQ(hugging_face_file_metadata({"a", std::nullopt, std::nullopt}).size, std::nullopt);
}

TEST(HubMetadata, ListingReaderAcceptsNullsAndExtrasAndRefusesWhatIsNoListing) {
  // Null values read as absent, unknown keys such as extra and pointerSize are ignored, and a
  // sibling may lack lfs.
  auto read = parse_hugging_face_model(
      R"({"id":"x","siblings":[{"rfilename":"a.gguf","size":null,"lfs":{"sha256":null,"oid":"o","size":3,"pointerSize":1}},{"rfilename":"b"}],"extra":[1]})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->siblings.size(), 2u);
  EXPECT_EQ(read->siblings[0].size, std::nullopt);
  EXPECT_EQ(read->siblings[0].lfs->oid, "o");
  EXPECT_EQ(read->siblings[0].lfs->size, 3u);
  EXPECT_FALSE(read->siblings[1].lfs);

  // Refused: empty or non-object text, missing, null or non-array siblings, a sibling without
  // rfilename, negative or fractional sizes, a non-object lfs, duplicate keys, and text after the
  // JSON.
  for (const char* broken :
       {"", "[]", "{}", R"({"siblings":null})", R"({"siblings":{}})",
        R"({"siblings":[{"size":1}]})", R"({"siblings":[{"rfilename":"a","size":-1}]})",
        R"({"siblings":[{"rfilename":"a","size":1.5}]})",
        R"({"siblings":[{"rfilename":"a","lfs":"x"}]})", R"({"siblings":[],"siblings":[]})",
        R"({"siblings":[{"rfilename":"a","rfilename":"b"}]})", R"({"siblings":[]} trailing)"}) {
    EXPECT_FALSE(parse_hugging_face_model(broken)) << broken;
  }
  // Nesting 600 levels deep is refused even under a key the reader otherwise ignores.
  std::string deep = R"({"siblings":[],"x":)" + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_FALSE(parse_hugging_face_model(deep));
}

TEST(HubMetadata, SafeRelativePathRefusesRootsAndParentSteps) {
  // Only absolute paths and whole ".." components are refused; the empty path, "." and names that
  // merely contain dots pass.
  for (const char* accepted : {"a.gguf", "sub/a.gguf", "./a.gguf", "", "a..b/c", "..a"}) {
    EXPECT_TRUE(safe_relative_path(accepted)) << accepted;
  }
  for (const char* refused : {"/etc/passwd", "../a", "sub/../../a", "sub/..", ".."}) {
    auto checked = safe_relative_path(refused);
    ASSERT_FALSE(checked) << refused;
    // Every refusal carries this same message.
    EXPECT_EQ(checked.error(), "Ungültiger Dateipfad im Modell-Repository.");
  }
  // A path containing a NUL byte is refused.
  EXPECT_FALSE(safe_relative_path(std::string_view("a\0b", 3)));
}

TEST(HubMetadata, PartialNamesAndUrls) {
  // A name with an extension gets ".part"; a name with no dot, or only a leading dot, gets
  // ".download.part".
  EXPECT_EQ(partial_file_path("/m/parakeet-tdt-0.6b-v3-Q4_K_M.gguf"),
            "/m/parakeet-tdt-0.6b-v3-Q4_K_M.gguf.part");
  EXPECT_EQ(partial_file_path("/m/config"), "/m/config.download.part");
  EXPECT_EQ(partial_file_path("/m/.hidden"), "/m/.hidden.download.part");
  EXPECT_EQ(partial_file_path("/m/sub/a.b.c"), "/m/sub/a.b.c.part");
  // The space in the file name is percent-encoded, while the plus sign is kept.
  EXPECT_EQ(hub_file_url("https://h", "o/r", "a b+c.gguf"),
            "https://h/o/r/resolve/main/a%20b+c.gguf?download=true");
  EXPECT_EQ(hub_model_url("https://h", "o/r"), "https://h/api/models/o/r?blobs=true");
}

TEST(DownloadSettings, OnlyALoopbackHubCanReplaceTheRealOne) {
  for (const char* accepted :
       {"https://127.0.0.1:8443", "https://localhost:1", "https://[::1]:65535"}) {
    EXPECT_TRUE(loopback_hub_address(accepted)) << accepted;
  }
  for (const char* refused : {"http://127.0.0.1:8443", "https://127.0.0.1.evil.example:1",
                              "https://127.0.0.1:", "https://127.0.0.1:80/x", "https://localhost",
                              "https://example.org:443", "https://127.0.0.1:123456",
                              "https://localhost:80@evil.example"}) {
    EXPECT_FALSE(loopback_hub_address(refused)) << refused;
  }
}

}  // namespace
}  // namespace tavrino
