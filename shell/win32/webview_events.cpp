/*
 * Turns raw navigation and process events into what the rest of the shell acts on. A navigation's
 * address is stored under its id when it starts, replaced on a redirect and taken out when it
 * completes, so that a failure can be reported with the address that failed. Completion only says
 * whether a document should be counted; raising the number is left to the caller, through commit.
 * The remaining functions keep no state and work on addresses and status numbers alone.
 */
#include "shell/win32/webview_events.hpp"

#include <algorithm>

namespace halvo::shell::win32 {
namespace {

// Room for navigations that start and never report their end.
constexpr std::size_t kMaxNavigations = 64;
// Has to equal the index of the "canceled" entry in web_error_text's table, since both follow the
// same enumeration.
constexpr int kOperationCanceled = 14;
constexpr int kBrowserProcessExited = 0;
constexpr int kRenderProcessExited = 1;

}  // namespace

void DocumentTracker::started(std::uint64_t navigation, std::string uri) {
  // A redirect starts the same navigation again with its new address.
  auto it = std::find_if(navigations_.begin(), navigations_.end(),
                         [&](const auto& entry) { return entry.first == navigation; });
  if (it != navigations_.end()) {
    it->second = std::move(uri);
    return;
  }
  // The oldest entry makes way for the new one. Should that navigation still fail later, completed
  // finds no entry and reports the failure with an empty address.
  if (navigations_.size() >= kMaxNavigations) navigations_.pop_front();
  navigations_.emplace_back(navigation, std::move(uri));
}

NavigationOutcome DocumentTracker::completed(std::uint64_t navigation, bool success, int web_error_status) {
  std::string uri;
  auto it = std::find_if(navigations_.begin(), navigations_.end(),
                         [&](const auto& entry) { return entry.first == navigation; });
  if (it != navigations_.end()) {
    uri = std::move(it->second);
    navigations_.erase(it);
  }
  NavigationOutcome outcome;
  if (success) {
    // When documents are counted at load start, this one has been counted already, and committing
    // again would number it twice.
    outcome.commit = !commit_on_load_start_;
    return outcome;
  }
  // Stopped or replaced by another navigation: not a failure.
  if (web_error_status == kOperationCanceled) return outcome;
  outcome.failure = LoadFailure{std::move(uri), web_error_text(web_error_status)};
  return outcome;
}

namespace {

std::string_view origin_of(std::string_view address) {
  std::size_t authority = address.find("://");
  if (authority == std::string_view::npos) return address;
  std::size_t end = address.find_first_of("/?#", authority + 3);
  return address.substr(0, end);
}

}  // namespace

// Compares plain text: case is not folded and default ports are not filled in.
bool same_origin(std::string_view a, std::string_view b) { return origin_of(a) == origin_of(b); }

// The status is the index into the table, so the entries must keep the enumeration's order without
// gaps: status 7 gives the timeout text. A number outside the table gets the general text of entry
// 0.
std::string web_error_text(int status) {
  static constexpr const char* kTexts[] = {
      "The page could not be loaded",                         // UNKNOWN
      "The certificate's name does not match the host",       // CERTIFICATE_COMMON_NAME_IS_INCORRECT
      "The certificate has expired",                          // CERTIFICATE_EXPIRED
      "The client certificate contains errors",               // CLIENT_CERTIFICATE_CONTAINS_ERRORS
      "The certificate has been revoked",                     // CERTIFICATE_REVOKED
      "The certificate is invalid",                           // CERTIFICATE_IS_INVALID
      "The server is unreachable",                            // SERVER_UNREACHABLE
      "The connection timed out",                             // TIMEOUT
      "The server's response was invalid",                    // ERROR_HTTP_INVALID_SERVER_RESPONSE
      "The connection was aborted",                           // CONNECTION_ABORTED
      "The connection was reset",                             // CONNECTION_RESET
      "The network connection was lost",                      // DISCONNECTED
      "Could not connect to the server",                      // CANNOT_CONNECT
      "The host name could not be resolved",                  // HOST_NAME_NOT_RESOLVED
      "The operation was canceled",                           // OPERATION_CANCELED
      "The redirect failed",                                  // REDIRECT_FAILED
      "An unexpected error occurred",                         // UNEXPECTED_ERROR
      "The server asked for valid credentials",               // VALID_AUTHENTICATION_CREDENTIALS_REQUIRED
      "The proxy asked for valid credentials",                // VALID_PROXY_AUTHENTICATION_REQUIRED
  };
  if (status < 0 || status >= static_cast<int>(std::size(kTexts))) return kTexts[0];
  return kTexts[status];
}

bool page_process_gone(int kind) { return kind == kBrowserProcessExited || kind == kRenderProcessExited; }

}  // namespace halvo::shell::win32
