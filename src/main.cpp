// Process entry: names the main thread and hands over to start-up.
#include "shell/system.hpp"
#include "src/lib/run_application.hpp"

int main() {
  halvo::shell::set_current_thread_name("main");
  halvo::run_application();
}
