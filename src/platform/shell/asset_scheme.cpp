#include "platform/shell/asset_scheme.h"

#include <brotli/decode.h>

namespace tavrino::platform {

Result<std::string> decompress_asset(const PageAsset& asset) {
  // The buffer is sized from the recorded size up front. size goes in as its capacity and comes
  // back as the number of bytes written.
  std::string out(asset.decompressed_size, '\0');
  std::size_t size = out.size();
  // The output buffer is exactly the recorded size: a stream that would grow past it is
  // damaged, and so is one that ends short of it.
  if (BrotliDecoderDecompress(asset.size, asset.data, &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.decompressed_size) {
    return fail("damaged page asset " + std::string(asset.key));
  }
  return out;
}

bool AssetScheme::owns(std::string_view uri) {
  return uri.starts_with(kAssetOrigin) &&
         (uri.size() == kAssetOrigin.size() || uri[kAssetOrigin.size()] == '/');
}

void AssetScheme::register_on(WebKitWebContext* context) {
  // No destroy function is passed, so WebKit never frees this AssetScheme, and it must outlive
  // every request the context sends it.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so that the page is a secure context (microphone, crypto) like an https page.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const AssetScheme*>(self)->serve(request);
}

const PageAsset* AssetScheme::find(std::string_view path) const {
  // The root maps to the content path; other paths are compared byte for byte with the keys in a
  // linear search.
  if (path.empty() || path == "/") path = content_path_;
  for (const auto& asset : assets_) {
    if (asset.key == path) return &asset;
  }
  return nullptr;
}

void AssetScheme::serve(WebKitURISchemeRequest* request) const {
  const PageAsset* asset = nullptr;
  // G_URI_FLAGS_ENCODED keeps percent escapes in the path, so the path is matched against the keys
  // exactly as it was sent.
  if (GUri* uri =
          g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
    const char* host = g_uri_get_host(uri);
    // Another host, or a URI that does not parse, leaves asset null and answers 404.
    if (host != nullptr && std::string_view(host) == "localhost") {
      asset = find(g_uri_get_path(uri));
    }
    g_uri_unref(uri);
  }
  std::string body;
  int status = 404;
  const char* reason = "Not Found";
  std::string content_type = "text/plain";
  if (asset != nullptr) {
    auto bytes = decompress_asset(*asset);
    if (bytes) {
      body = std::move(*bytes);
      status = 200;
      reason = "OK";
      content_type = std::string(asset->content_type);
    } else {
      status = 500;
      reason = "Internal Server Error";
    }
  }
  const gsize length = body.size();
  // The body is copied into memory the GBytes owns, since body is freed when serve returns.
  GBytes* data = g_bytes_new_take(g_memdup2(body.data(), length), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // Every answer carries the policy header, including the 404 and 500 answers with their empty
  // bodies.
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace tavrino::platform
