// Run when CMake configures: checks a front-end address and prints it in
// the engine's own form, or prints why it cannot be one and exits 1.
#include <iostream>

#include "config/frontend_address.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: frontend_address_check URL\n";
    return 2;
  }
  auto url = halvo::config::check_frontend_address(argv[1]);
  if (!url) {
    std::cout << url.error();
    return 1;
  }
  std::cout << url->to_string();
  return 0;
}
