#pragma once
// The program's own secure scheme, tavrino://localhost/...: serves the compressed page files
// from memory with their content type and the content security policy.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/desktop_shell.h"

namespace tavrino::platform {

inline constexpr const char* kAssetScheme = "tavrino";
inline constexpr std::string_view kAssetOrigin = "tavrino://localhost";

class AssetScheme {
 public:
  AssetScheme(std::vector<PageAsset> assets, std::string content_path,
              std::string content_security_policy)
      : assets_(std::move(assets)),
        content_path_(std::move(content_path)),
        content_security_policy_(std::move(content_security_policy)) {}

  // Registers the scheme on `context` as secure; must come before the first page loads.
  void register_on(WebKitWebContext* context);
  // The URI a window opens: the origin's root, which serves the content path.
  std::string start_uri() const { return std::string(kAssetOrigin) + "/"; }
  // Whether `uri` is a page of this scheme.
  static bool owns(std::string_view uri);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;
  const PageAsset* find(std::string_view path) const;

  std::vector<PageAsset> assets_;
  std::string content_path_;
  std::string content_security_policy_;
};

}  // namespace tavrino::platform
