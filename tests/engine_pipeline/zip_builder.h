#pragma once
// Builds ZIP archives in memory for the document tests, including archives that lie: declared
// sizes can be set apart from the real data, as an archive built to expand enormously would.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino::testing {

struct ZipItem {
  std::string name;
  std::string data;  // uncompressed content
  bool deflate = true;
  std::optional<std::uint32_t> declared_uncompressed;  // overrides the real size
  std::optional<std::uint32_t> declared_compressed;
};

std::vector<std::uint8_t> build_zip(const std::vector<ZipItem>& items);

// A minimal Word document whose body holds `paragraphs`, each already XML-escaped.
std::vector<std::uint8_t> build_docx(const std::vector<std::string>& paragraphs);

}  // namespace tavrino::testing
