#pragma once
// Uploads of report documents in progress; empty at start.

namespace tavrino {

class ReportUploadState {
 public:
  ReportUploadState() = default;
  ReportUploadState(const ReportUploadState&) = delete;
  ReportUploadState& operator=(const ReportUploadState&) = delete;
};

}  // namespace tavrino
