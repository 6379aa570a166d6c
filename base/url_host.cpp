/*
 * Turns the host text of a URL into its serialised form or an error. Bracketed input goes through
 * the IPv6 parser and serialiser, while a non-special host is only checked and percent-encoded.
 * Other hosts are percent-decoded, made valid UTF-8, brought to ASCII and checked, and only then
 * tested for a numeric ending, so an escaped spelling of an IPv4 address is read like a plain one.
 * No state is kept between calls.
 */
#include "base/url_host.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/ascii.hpp"
#include "base/idna.hpp"
#include "base/percent_encode.hpp"
#include "base/utf8.hpp"

namespace halvo {
namespace {

// '%' is not listed, because an opaque host may contain escapes; forbidden_domain_char adds it for
// domains, which are decoded before the check.
bool forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(char c) {
  auto byte = static_cast<unsigned char>(c);
  return forbidden_host_char(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative and pass as below
// 0x80.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Returns at least one part, so callers may use back(): "" gives one empty part, "a." gives "a"
// and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// One part of an IPv4 text: decimal, "0x" hex or leading-zero octal. Values
// are capped just above 2^32, which is out of range everywhere.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = (std::uint64_t{1} << 32) + 1;
  for (char c : part) {
    unsigned digit;
    if (ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(ascii_lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    // Capping at each digit keeps the 64-bit product from wrapping, however long the part is.
    value = std::min(value * radix + digit, kCap);
  }
  return value;
}

// True when the last label is a number, so the whole host must be an IPv4
// address ("foo.09" is an invalid address, not a domain).
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is dropped, so "1.2.3.4." still ends in a number; an empty domain does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::string serialise_ipv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    // Index of the first piece written after "::"; pieces from there on move to the end once the
    // input is read.
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return std::nullopt;
    if (input[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && i < input.size() && ascii_hex_digit(input[i])) {
      char c = ascii_lower(input[i]);
      value = value * 16 + static_cast<unsigned>(ascii_digit(c) ? c - '0' : c - 'a' + 10);
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // These digits were read as hex, so step back and read them again as decimal.
      i -= length;
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (i < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        if (!ascii_digit(at(i))) return std::nullopt;
        while (ascii_digit(at(i))) {
          unsigned number = static_cast<unsigned>(input[i] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused: "0" passes, "01" fails.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        // Two numbers share a piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single trailing colon is an error; "1::" gets past this because its second colon is
      // still unread.
      if (i >= input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, swapping zeros into their places.
    // "1::2" arrives with piece 3 and compress 2, so one swap takes the 2 from index 2 to index 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces
// becomes "::".
std::string serialise_ipv6(const Ipv6& address) {
  // Length 1 as the start leaves a lone zero piece as "0", and index 8 matches nothing when there
  // is no run. 1:0:0:2:0:0:0:3 picks the run at index 4 and gives "[1:0:0:2::3]".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < 8 && address[i] == 0) ++i;
    if (i - start > best_length) {
      best_start = start;
      best_length = i - start;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // After an earlier piece one colon is already written, so the run adds just one more.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (address[i] >> shift) & 0xF;
      if (digit == 0 && leading && shift > 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), forbidden_host_char)) return Error{"invalid host"};
  return percent_encode(input, EncodeSet::c0_control);
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  bool punycode_label = false;
  for (auto label : split_dots(domain)) {
    if (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--")) punycode_label = true;
  }
  // Plain ASCII needs only lower-casing, but a single "xn--" label sends the whole domain through
  // the IDNA conversion.
  if (is_ascii(domain) && !punycode_label) {
    result = ascii_lowered(domain);
  } else if (auto converted = idna_to_ascii(domain)) {
    result = std::move(*converted);
  } else {
    return std::nullopt;
  }
  // Checked on the converted text, since that is what gets returned; an empty result is refused
  // too.
  if (result.empty() || std::any_of(result.begin(), result.end(), forbidden_domain_char)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the others leave. "127.1" has two numbers, so the last
  // must be below 2^24, and the address is (127 << 24) + 1, or 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

Result<std::string> parse_url_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return Error{"invalid IPv6 address"};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Error{"invalid IPv6 address"};
    return serialise_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);
  auto domain = domain_to_ascii(utf8_lossy(percent_decode(input)));
  if (!domain) return Error{"invalid host"};
  if (ends_in_number(*domain)) {
    auto address = parse_ipv4(*domain);
    if (!address) return Error{"invalid IPv4 address"};
    return serialise_ipv4(*address);
  }
  return std::move(*domain);
}

}  // namespace halvo
