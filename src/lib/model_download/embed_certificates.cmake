# Turns the PEM bundle INPUT into the C++ source OUTPUT defining the compiled-in roots.
file(READ "${INPUT}" pem)
if(pem STREQUAL "")
  message(FATAL_ERROR "certificate bundle ${INPUT} is empty")
endif()
set(code "// Generated from ${INPUT} at build time; do not edit.\n#include \"lib/model_download/root_certificates.h\"\n\nnamespace tavrino {\n\nextern const char kRootCertificatesPem[] = R\"tavrinopem(${pem})tavrinopem\";\nextern const std::size_t kRootCertificatesPemSize = sizeof(kRootCertificatesPem) - 1;\n\n}  // namespace tavrino\n")
file(WRITE "${OUTPUT}.tmp" "${code}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
