#pragma once
// The rules for the front-end address a build is made for: pages from it
// get the bridge's local rights, so it must be an address only its owner
// serves.
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace halvo::config {

// Parses the address and checks it: https, or plain http on a loopback
// host (a local development server); the path "/" and no user name,
// password, query or fragment. The result is in the engine's own form, so
// "https://Bücher.Example/" comes back as "https://xn--bcher-kva.example/".
Result<Url> check_frontend_address(std::string_view text);

}  // namespace halvo::config
