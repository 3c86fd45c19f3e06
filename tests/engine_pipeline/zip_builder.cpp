/*
 * Builds ZIP archives in memory for tests. Each item writes a local header and its stored or
 * raw-deflated data, while a matching central-directory entry is collected in a second buffer. An
 * end record pointing at that directory closes the archive. Each item may override its declared
 * sizes, so headers can disagree with the data. build_docx wraps paragraphs in minimal
 * WordprocessingML and packs it with two small package parts.
 */
#include "engine_pipeline/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace tavrino::testing {
namespace {

// Writes the low width bytes little-endian, so put(0x06054b50, 4) yields 50 4b 05 06. Higher bits
// are dropped.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
  for (int k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative windowBits selects raw deflate with no zlib header or trailer, which is the form ZIP
  // method 8 stores. Level 9 is the strongest compression.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sizing the output with deflateBound lets a single Z_FINISH call complete. A short buffer would
  // not reach Z_STREAM_END and would throw.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // Trims the buffer to the bytes deflate actually produced.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::vector<std::uint8_t> build_zip(const std::vector<ZipItem>& items) {
  std::vector<std::uint8_t> out, central;
  for (const auto& item : items) {
    const std::string stored = item.deflate ? raw_deflate(item.data) : item.data;
    // The CRC covers the uncompressed data, as the ZIP format requires, even when the sizes are
    // overridden.
    const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                    static_cast<uInt>(item.data.size()));
    // An override changes only the header figures; the data written is still the full stored
    // bytes.
    const std::uint32_t compressed = item.declared_compressed.value_or(stored.size());
    const std::uint32_t uncompressed = item.declared_uncompressed.value_or(item.data.size());
    const std::uint16_t method = item.deflate ? 8 : 0;
    const std::size_t local_at = out.size();
    // Local header signature, version needed 20, flags 0, then the method.
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, method, 2);
    put(out, 0, 4);  // time and date
    put(out, crc, 4);
    put(out, compressed, 4);
    put(out, uncompressed, 4);
    put(out, item.name.size(), 2);
    put(out, 0, 2);
    out.insert(out.end(), item.name.begin(), item.name.end());
    out.insert(out.end(), stored.begin(), stored.end());

    // Central header signature, then version made by and version needed, both 20.
    put(central, 0x02014b50, 4);
    put(central, 20, 2);
    put(central, 20, 2);
    put(central, 0, 2);
    put(central, method, 2);
    put(central, 0, 4);
    put(central, crc, 4);
    put(central, compressed, 4);
    put(central, uncompressed, 4);
    put(central, item.name.size(), 2);
    // Extra length, comment length, disk number and internal attributes are zero, followed by four
    // bytes of zero external attributes.
    put(central, 0, 2);
    put(central, 0, 2);
    put(central, 0, 2);
    put(central, 0, 2);
    put(central, 0, 4);
    put(central, local_at, 4);
    central.insert(central.end(), item.name.begin(), item.name.end());
  }
  // The directory starts right after the last item's data; the end record stores this offset.
  const std::size_t central_at = out.size();
  out.insert(out.end(), central.begin(), central.end());
  // The end record has zero disk numbers, the entry count twice, the directory size and offset,
  // and an empty comment, so it is exactly 22 bytes.
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, items.size(), 2);
  put(out, items.size(), 2);
  put(out, central.size(), 4);
  put(out, central_at, 4);
  put(out, 0, 2);
  return out;
}

std::vector<std::uint8_t> build_docx(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& paragraph : paragraphs) {
    // Paragraph text is inserted unescaped, so tests can place entity references and markup
    // directly.
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + paragraph + "</w:t></w:r></w:p>";
  }
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      body + "</w:body></w:document>";
  return build_zip({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
       "content-types\"/>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships/>"},
      {"word/document.xml", document},
  });
}

}  // namespace tavrino::testing
