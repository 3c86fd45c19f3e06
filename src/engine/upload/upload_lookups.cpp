/*
 * Turns the store's selected copies into documents or images in handle order. It fails whole when
 * selected fails or any name is not an image.
 */
#include "engine/upload/upload_lookups.h"

#include <algorithm>
#include <cctype>

namespace tavrino {

Result<std::vector<ReportDocument>> documents_from_handles(
    ReportUploadState& uploads, const std::vector<std::string>& handles) {
  auto copies = uploads.selected(handles);
  if (!copies) return copies.failure();
  std::vector<ReportDocument> documents;
  documents.reserve(copies->size());
  // The copies belong to this call, so names and bytes are moved rather than copied again.
  for (auto& copy : *copies) documents.push_back({std::move(copy.name), std::move(copy.data)});
  return documents;
}

Result<std::vector<VisionImage>> images_from_handles(ReportUploadState& uploads,
                                                     const std::vector<std::string>& handles) {
  auto copies = uploads.selected(handles);
  if (!copies) return copies.failure();
  std::vector<VisionImage> images;
  images.reserve(copies->size());
  for (auto& copy : *copies) {
    std::string lower = copy.name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
    if (!lower.ends_with(".png") && !lower.ends_with(".jpg") && !lower.ends_with(".jpeg")) {
      return fail("Bild-Handle verweist nicht auf ein Bild.");
    }
    images.push_back({std::move(copy.name), std::move(copy.data)});
  }
  return images;
}

}  // namespace tavrino
