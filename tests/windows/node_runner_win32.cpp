// The Windows build's unit tests run under Wine, where the build machine's
// node cannot be started: the tests that need it are skipped there (they
// run in the Linux build).
#include "tests/unit/bridge_test_support.hpp"

namespace halvo::testing_support {

bool node_available() { return false; }

std::optional<std::string> run_node(const std::string&) { return std::nullopt; }

}  // namespace halvo::testing_support
