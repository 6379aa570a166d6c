// One instance per user on the session bus, through GLib's application
// uniqueness: the first start owns the program's identifier as a bus name;
// a later one finds it taken and sends its command line to the owner, which
// answers at once, then ends. Without a session bus GLib runs every start
// on its own.
#include <gio/gio.h>

#include <cstdio>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/single_instance.hpp"

namespace halvo::shell {
namespace {

using Handover = std::function<void(std::vector<std::string>)>;

// The arguments of a later start, without the program's name.
gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) noexcept {
  gtk::guarded("taking a later start's arguments", [&] {
    int count = 0;
    gchar** raw = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(raw[i] ? raw[i] : "");
    g_strfreev(raw);
    (*static_cast<Handover*>(data))(std::move(arguments));
  });
  return 0;
}

void delete_handover(gpointer data, GClosure*) { delete static_cast<Handover*>(data); }

}  // namespace

Result<InstanceRole> claim_single_instance(const std::string& identifier, const std::vector<std::string>& arguments,
                                           std::function<void(std::vector<std::string>)> on_handover) {
  if (!g_application_id_is_valid(identifier.c_str())) {
    return Error{"not an application identifier: " + identifier};
  }
  // Lives as long as the process: its bus name is the claim.
  static GApplication* application = nullptr;
  if (application) return Error{"the program's instance is claimed already"};
  application = g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect_data(application, "command-line", G_CALLBACK(on_command_line), new Handover(std::move(on_handover)),
                        delete_handover, GConnectFlags{});
  GError* raw_error = nullptr;
  if (!g_application_register(application, nullptr, &raw_error)) {
    gtk::GErrorPtr error(raw_error);
    std::string why = error && error->message ? error->message : "unknown error";
    std::fprintf(stderr, "running on its own: the program's instance could not be claimed: %s\n", why.c_str());
    return InstanceRole::Alone;
  }
  if (!g_application_get_is_remote(application)) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    return bus ? InstanceRole::Primary : InstanceRole::Alone;
  }
  // Another process holds the name: hand it this start's command line. The
  // call returns once that instance has taken it.
  std::vector<char*> argv;
  std::string name = g_get_prgname() ? g_get_prgname() : identifier;
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  g_application_run(application, static_cast<int>(argv.size() - 1), argv.data());
  return InstanceRole::HandedOver;
}

}  // namespace halvo::shell
