#pragma once
// A reader for the invoke message exactly as the bridge's page script
// writes it: one object, its members in any order, plain ASCII texts, no
// request headers. It returns nothing for anything else, which then goes
// to the full JSON reader; what it does return is what that reader would.
#include <optional>
#include <string_view>

#include "bridge/invoke_message.hpp"

namespace halvo::bridge {

std::optional<InvokeMessage> read_invoke_message_fast(std::string_view text);

}  // namespace halvo::bridge
