#pragma once
// The roots of trust for HTTPS, taken from the build machine's certificate bundle and compiled
// into the program, so a changed bundle on the user's machine cannot widen whom we trust.

#include <cstddef>

namespace tavrino {

extern const char kRootCertificatesPem[];
extern const std::size_t kRootCertificatesPemSize;

}  // namespace tavrino
