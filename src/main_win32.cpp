// Process entry of the Windows program (a windowed Unicode program, so the
// entry is wmain under -municode): names the main thread and hands over to
// start-up, which ends the process itself.
#include "shell/system.hpp"
#include "src/lib/run_application.hpp"

int wmain() {
  halvo::shell::set_current_thread_name("main");
  halvo::run_application();
}
