// IDNA through ICU, the library the web engine itself uses for host names.
#include <unicode/uidna.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "base/idna.hpp"

namespace halvo {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaPtr = std::unique_ptr<UIDNA, IdnaCloser>;

// One converter for the process: ICU's UTS #46 object is immutable and
// safe to share between threads.
const UIDNA* converter() {
  static const IdnaPtr idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    IdnaPtr made(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
    return U_SUCCESS(status) ? std::move(made) : IdnaPtr{};
  }();
  return idna.get();
}

// Checks that browsers leave out: hyphen placement and DNS lengths.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view utf8_domain) {
  const UIDNA* idna = converter();
  if (!idna || utf8_domain.size() > INT_MAX / 8) return std::nullopt;
  std::string out(utf8_domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, utf8_domain.data(), static_cast<int32_t>(utf8_domain.size()),
                                            out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool idna_is_nontransitional() { return converter() != nullptr; }

}  // namespace halvo
