// tavrino-embed-assets OUT_FOLDER DIST_FOLDER
//
// Compresses the five page files of DIST_FOLDER with Brotli (quality 11) and writes
// OUT_FOLDER/ui_assets/compressed_assets.h and OUT_FOLDER/compressed_assets.cpp: one table of
// (key, content type, compressed bytes, decompressed size). The program serves the files from
// this table only, so a missing or empty file is a build error, never an empty page.

#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct AssetFile {
  const char* key;
  const char* content_type;
};

// The page's fixed asset names; the entry document and the script module names are what the
// built page refers to, so they never change with the content.
constexpr AssetFile kAssets[] = {
    {"/tavrino-mark.png", "image/png"},
    {"/datenschutz-tavrino.html", "text/html"},
    {"/index.html", "text/html"},
    {"/assets/index-nF7DRp82.js", "text/javascript"},
    {"/assets/index-4iZLkYNz.css", "text/css"},
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::string& input, std::vector<unsigned char>& out) {
  out.resize(BrotliEncoderMaxCompressedSize(input.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                             out.data())) {
    return false;
  }
  out.resize(size);
  return true;
}

bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

constexpr const char* kHeader = R"(#pragma once
// Generated at build time by tavrino-embed-assets from the built page; do not edit.

#include <cstddef>
#include <span>
#include <string_view>

namespace tavrino::ui_assets {

struct CompressedAsset {
  std::string_view key;           // the path the page requests, "/index.html"
  std::string_view content_type;  // from the file's extension
  const unsigned char* data;      // Brotli stream (RFC 7932)
  std::size_t size;               // bytes of `data`
  std::size_t decompressed_size;  // bytes of the file as served
};

std::span<const CompressedAsset> compressed_assets();

}  // namespace tavrino::ui_assets
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER DIST_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path out_folder = argv[1];
  const fs::path dist = argv[2];
  std::ostringstream source;
  source << "// Generated at build time by tavrino-embed-assets from the built page; do not edit.\n"
         << "#include \"ui_assets/compressed_assets.h\"\n\nnamespace tavrino::ui_assets "
            "{\nnamespace {\n";
  std::ostringstream table;
  int index = 0;
  for (const auto& asset : kAssets) {
    std::string content;
    const fs::path file = dist / fs::path(asset.key).relative_path();
    if (!read_file(file, content) || content.empty()) {
      std::fprintf(stderr, "tavrino-embed-assets: missing or empty page file %s\n", file.c_str());
      return 1;
    }
    std::vector<unsigned char> compressed;
    if (!compress(content, compressed)) {
      std::fprintf(stderr, "tavrino-embed-assets: compressing %s failed\n", file.c_str());
      return 1;
    }
    source << "constexpr unsigned char kAsset" << index << "[] = {";
    for (std::size_t i = 0; i < compressed.size(); ++i) {
      source << (i % 24 == 0 ? "\n  " : " ") << static_cast<unsigned>(compressed[i]) << ',';
    }
    source << "\n};\n";
    table << "    {\"" << asset.key << "\", \"" << asset.content_type << "\", kAsset" << index
          << ", sizeof kAsset" << index << ", " << content.size() << "},\n";
    ++index;
  }
  source << "\nconstexpr CompressedAsset kAssets[] = {\n"
         << table.str() << "};\n\n}  // namespace\n\n"
         << "std::span<const CompressedAsset> compressed_assets() { return kAssets; }\n\n"
         << "}  // namespace tavrino::ui_assets\n";
  std::error_code ec;
  fs::create_directories(out_folder / "ui_assets", ec);
  if (!write_text(out_folder / "ui_assets" / "compressed_assets.h", kHeader) ||
      !write_text(out_folder / "compressed_assets.cpp", source.str())) {
    std::fprintf(stderr, "tavrino-embed-assets: cannot write into %s\n", out_folder.c_str());
    return 1;
  }
  return 0;
}
