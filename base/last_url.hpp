#pragma once
// Parses URL texts that usually repeat (a page's address, a request's
// Origin): the parse of the last valid text is kept and handed out again
// while the text stays the same. One instance per thread of use.
#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace halvo {

class LastUrl {
 public:
  Result<Url> parse(std::string_view text) {
    if (last_ && text == last_text_) return *last_;
    auto parsed = Url::parse(text);
    if (parsed) {
      last_text_ = text;
      last_ = parsed.value();
    }
    return parsed;
  }

 private:
  std::string last_text_;
  std::optional<Url> last_;
};

}  // namespace halvo
