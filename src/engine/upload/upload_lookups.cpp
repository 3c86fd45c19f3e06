#include "engine/upload/upload_lookups.h"

namespace tavrino {

Result<std::vector<ReportDocument>> documents_from_handles(
    ReportUploadState& uploads, const std::vector<std::string>& handles) {
  auto copies = uploads.selected(handles);
  if (!copies) return copies.failure();
  std::vector<ReportDocument> documents;
  documents.reserve(copies->size());
  for (auto& copy : *copies) documents.push_back({std::move(copy.name), std::move(copy.data)});
  return documents;
}

}  // namespace tavrino
