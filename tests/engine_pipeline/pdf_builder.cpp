/*
 * Builds a minimal PDF with one page per text, each drawn as one line in Helvetica. Objects are
 * numbered from 1: catalog, page tree, font, then a page and its content stream for each text.
 * Each object's byte offset is recorded while the text is built, and the cross-reference table and
 * trailer are written from those offsets.
 */
#include "engine_pipeline/pdf_builder.h"

#include <cstdio>

namespace tavrino::testing {

std::vector<std::uint8_t> build_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::string> objects;
  const std::size_t pages = page_texts.size();
  // 1 catalog, 2 page tree, 3 font, then page and content pairs.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page k is object 4 + 2k and its content object 5 + 2k; two pages give kids "4 0 R 6 0 R ".
  for (std::size_t k = 0; k < pages; ++k) kids += std::to_string(4 + 2 * k) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t k = 0; k < pages; ++k) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents " +
        std::to_string(5 + 2 * k) + " 0 R >>");
    std::string escaped;
    for (char c : page_texts[k]) {
      // Parentheses and backslashes are escaped so they cannot end the string literal; other bytes
      // pass through unchanged.
      if (c == '(' || c == ')' || c == '\\') escaped.push_back('\\');
      escaped.push_back(c);
    }
    // The text is set in 12 pt at 72, 720 on an A4-sized media box.
    const std::string stream = "BT /F1 12 Tf 72 720 Td (" + escaped + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    // The offset is taken before the object is appended, so it points at its "n 0 obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count includes the free entry 0, so three objects give "0 4".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes: a 10-digit zero-padded offset, generation 00000 and "n"
    // followed by a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(pdf.begin(), pdf.end());
}

}  // namespace tavrino::testing
