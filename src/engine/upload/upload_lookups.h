#pragma once
// What other parts of the engine make of selected uploads.

#include <string>
#include <vector>

#include "core/result.h"
#include "engine/documents/report_document.h"
#include "engine/request/vision_image.h"
#include "engine/upload/report_upload_state.h"

namespace tavrino {

// One document per handle, in the order of the handles (the store's texts on failure).
Result<std::vector<ReportDocument>> documents_from_handles(ReportUploadState& uploads,
                                                           const std::vector<std::string>& handles);

// The report images of a job, in the order of the handles. Only the name's ending is looked at
// here (".png", ".jpg", ".jpeg", ASCII case ignored); the header checks come later.
Result<std::vector<VisionImage>> images_from_handles(ReportUploadState& uploads,
                                                     const std::vector<std::string>& handles);

}  // namespace tavrino
