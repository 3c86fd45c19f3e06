#pragma once
// Report source documents: the files a user picked for a report, turned into one source text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavrino {

struct ReportDocument {
  std::string name;  // the file name as the upload store keeps it
  std::vector<std::uint8_t> data;
};

// Reads every document by the ending of its name and joins the labelled texts; refuses a
// result too thin to write a report from. The first failing document decides the answer.
Result<std::string> report_source_text(const std::vector<ReportDocument>& documents);

// At least 160 characters and 25 words, or any image among the documents.
bool has_meaningful_report_source(std::string_view text, bool image_present);

}  // namespace tavrino
