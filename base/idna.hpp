#pragma once
// Internationalised domain names: the ASCII form of a host name as web
// engines compute it (Unicode IDNA compatibility processing, non-transitional,
// with the bidirectional and joiner checks, and without the hyphen, length
// and STD3 rules).
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

// The ASCII ("xn--") form of a UTF-8 domain name, or nothing when the name
// is not a valid internationalised name.
std::optional<std::string> idna_to_ascii(std::string_view utf8_domain);

// Whether the conversion is the web engines' own (non-transitional, with
// the bidirectional and joiner checks); false only where the platform lacks
// it and a close system conversion stands in (Windows without icu.dll).
bool idna_is_nontransitional();

}  // namespace halvo
