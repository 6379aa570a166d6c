#pragma once
// Percent-encoding and -decoding of URL parts. The encode sets are those
// browsers use when they read a URL, so a part written here reads the same
// in the web engine.
#include <string>
#include <string_view>

namespace halvo {

enum class EncodeSet {
  c0_control,     // controls and every byte above 0x7E
  fragment,       // c0_control, space " < > `
  query,          // c0_control, space " # < >
  special_query,  // query and ' (http, https, ws, wss, ftp, file)
  path,           // query and ? ^ ` { }
  userinfo,       // path and / : ; = @ [ \ ] ^ |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` to `out`, as "%XY" when it is in `set`. Bytes above 0x7E
// are in every set, so a UTF-8 text comes out UTF-8 percent-encoded.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XY" by the byte it encodes; other text stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace halvo
