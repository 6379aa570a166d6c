// The desktop operations against a private desktop: HOME and the XDG
// folders point into a temporary folder, a session bus of our own runs for
// the whole program, and the "applications" are recorder scripts, named in
// real .desktop files and made the defaults in a real mimeapps.list, that
// append the arguments they were started with to a log. A fake file manager
// owns org.freedesktop.FileManager1 on that bus from a thread of its own.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/desktop.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gtk::adopt;
using gtk::GErrorPtr;
using gtk::GVariantPtr;
using gtk::Releaser;

using Record = std::vector<std::string>;  // the arguments of one start

// --- The private desktop --------------------------------------------------

std::string text_of(const fs::path& file) {
  // A file that does not exist reads as empty text. records_of depends on this, since a recorder's
  // log appears only with its first start.
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Creates missing parent folders and replaces old content. The unnamed stream is closed at the end
// of its statement, so the text is on disk before the permissions change. The default mode has no
// execute bit, which the "not-executable" case needs.
void write_file(const fs::path& file, const std::string& text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(file, perms);
}

// Set up once before the first test and torn down after the last. The root folder and the bus
// address are static so that free functions, fixtures and the fake file manager can reach them
// without holding the environment object. The environment variables and the current directory it
// changes belong to the whole process, so all tests share them.
class PrivateDesktop : public testing::Environment {
 public:
  // The handlers, each a recorder with a log of its own.
  static constexpr const char* kHttps = "record-https";
  static constexpr const char* kMailto = "record-mailto";
  static constexpr const char* kText = "record-text";
  static constexpr const char* kFolder = "record-folder";
  static constexpr const char* kProgram = "record-program";  // started by name, not as a handler

  void SetUp() override {
    char pattern[] = "/tmp/halvo-desktop-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and is read only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;

    // Everything GIO reads about applications and defaults comes from here.
    // The shared MIME database is the only system data it gets: it names a
    // file's content type from its name.
    fs::create_directories(root_ / "runtime");
    // The XDG base directory rules want the runtime folder to be accessible to its owner alone,
    // which is mode 0700.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::create_directories(root_ / "system-data");
    if (fs::exists("/usr/share/mime"))
      fs::create_directory_symlink("/usr/share/mime", root_ / "system-data/mime");
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_CONFIG_HOME", root_ / "config");
    set("XDG_CACHE_HOME", root_ / "cache");
    set("XDG_DATA_DIRS", root_ / "system-data");
    set("XDG_CONFIG_DIRS", root_ / "system-config");
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    // With a desktop named here, GIO would also look at default lists specific to that desktop,
    // before the plain mimeapps.list written below.
    unsetenv("XDG_CURRENT_DESKTOP");
    // The program recorder is found through PATH.
    std::string path = (root_ / "bin").string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    // The private folder comes first so that a recorder's bare name resolves to the script here.
    // The rest of the old PATH stays because dbus-daemon is looked up through it as well.
    setenv("PATH", path.c_str(), 1);

    for (const char* name : {kHttps, kMailto, kText, kFolder, kProgram}) write_recorder(name);
    write_desktop_file("halvo-test-https", kHttps, "%u", "x-scheme-handler/https");
    write_desktop_file("halvo-test-mailto", kMailto, "%u", "x-scheme-handler/mailto");
    write_desktop_file("halvo-test-text", kText, "%f", "text/plain");
    write_desktop_file("halvo-test-folder", kFolder, "%f", "inode/directory");
    // Just these four types get a default. The failure tests rely on the gaps: ftp links, unknown
    // schemes and the content type of blob.bin have no entry.
    write_file(root_ / "config/mimeapps.list",
               "[Default Applications]\n"
               "x-scheme-handler/https=halvo-test-https.desktop\n"
               "x-scheme-handler/mailto=halvo-test-mailto.desktop\n"
               "text/plain=halvo-test-text.desktop\n"
               "inode/directory=halvo-test-folder.desktop\n");

    // The files the tests open and reveal; relative paths name them from here.
    write_file(root_ / "files/a.txt", "a\n");
    write_file(root_ / "files/b.txt", "b\n");
    write_file(root_ / "files/my note.txt", "note\n");
    write_file(root_ / "other/c.txt", "c\n");
    write_file(root_ / "not-executable", "#!/bin/sh\n");
    // The length is given because the content starts with a NUL; taken as a C string it would be
    // empty. Four control bytes and the six letters of "binary" make 10.
    write_file(root_ / "blob.bin", std::string("\0\1\2\3binary", 10));
    fs::create_directories(root_ / "files/sub");
    fs::create_directories(root_ / "my folder");
    fs::create_symlink(root_ / "files/a.txt", root_ / "link-to-a");
    fs::create_symlink(root_ / "nothing-here", root_ / "dangling");
    // From here on relative paths such as "files/a.txt" mean files under the root, both for the
    // code under test and for the expected values.
    ASSERT_EQ(chdir(root_.c_str()), 0);

    start_bus();
  }

  void TearDown() override {
    // GIO's session connection ends the process when its bus goes away,
    // unless told otherwise; it is closed before the bus is stopped.
    if (!bus_address_.empty()) {
      // This is the process's shared session connection, the same object that other users of the
      // session bus in this process get, so the setting and the close below apply to them too.
      auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (bus) {
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
      }
    }
    // The check matters beyond tidiness: after a failed fork the id is -1, and kill with -1
    // signals every process the user may signal. Waiting afterwards reaps the child, so that the
    // bus has ended before its folder is removed.
    if (bus_pid_ > 0) {
      kill(bus_pid_, SIGTERM);
      waitpid(bus_pid_, nullptr, 0);
    }
    std::error_code ignored;
    // Symbolic links are removed, not followed, so the system's MIME database behind the link in
    // system-data stays untouched. The error code overload keeps a failed clean-up from throwing.
    fs::remove_all(root_, ignored);
  }

  static const fs::path& root() { return root_; }
  static const std::string& bus_address() { return bus_address_; }
  static fs::path log_of(const std::string& recorder) { return root_ / "logs" / (recorder + ".log"); }

 private:
  // Creates the folder before naming it in the environment, so that no variable set this way
  // points at a missing folder.
  static void set(const char* name, const fs::path& value) {
    fs::create_directories(value);
    setenv(name, value.c_str(), 1);
  }

  // Appends one line per start: every argument followed by a unit separator,
  // written at once so that starts running side by side do not mix.
  void write_recorder(const std::string& name) {
    // The separator follows every argument instead of standing between them, so that an empty
    // argument still leaves a trace: the arguments "a b" and "" give "a b", separator, separator,
    // while a start without arguments gives an empty line. The text goes to printf through %s, so
    // percent signs and backslashes in an argument are logged as they are.
    write_file(root_ / "bin" / name,
               "#!/bin/sh\n"
               "rec=''\n"
               "sep=$(printf '\\037')\n"
               "for a in \"$@\"; do rec=\"$rec$a$sep\"; done\n"
               "printf '%s\\n' \"$rec\" >> '" +
                   log_of(name).string() + "'\n",
               fs::perms(0755));
    // The shell's append creates the log file but not its folder. The fixture also lists this
    // folder before each test, which would throw if it were missing.
    fs::create_directories(root_ / "logs");
  }

  void write_desktop_file(const std::string& id, const std::string& recorder, const std::string& code,
                          const std::string& type) {
    // The field code decides what the recorder receives: %u passes a URL and %f a local path. That
    // is why the text and folder tests expect plain paths and the https and mailto tests whole
    // URLs. Exec names the recorder by its full path, so handlers do not depend on PATH.
    write_file(root_ / "data/applications" / (id + ".desktop"),
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=" +
                   id +
                   "\n"
                   "Exec=" +
                   (root_ / "bin" / recorder).string() + " " + code +
                   "\n"
                   "MimeType=" +
                   type +
                   ";\n"
                   "NoDisplay=true\n");
  }

  // A session bus of our own, started after the environment is set so that
  // it finds no service it could start.
  void start_bus() {
    // The daemon prints its address on standard output, which is the pipe's write end in the
    // child. The parent reads up to the first newline, and that also makes it wait until the bus
    // has an address to connect to.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    bus_pid_ = fork();
    ASSERT_GE(bus_pid_, 0);
    if (bus_pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      // Reached only when exec fails. _exit leaves at once, without running exit handlers or
      // flushing buffers copied from the test program.
      _exit(127);
    }
    // The parent must give up its own write end. Otherwise, if the daemon ended without printing,
    // the read below would never see the end of the pipe and would block instead of leading to the
    // failed assertion.
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";
    // Stored only after a real address was read, because TearDown takes a non-empty address as the
    // sign that there may be a session connection to close.
    bus_address_ = address;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  static inline fs::path root_;
  static inline std::string bus_address_;
  pid_t bus_pid_ = -1;
};

// Registered while the program's globals are initialised, before any test runs. The test framework
// owns the environment object and deletes it.
testing::Environment* const desktop_environment = testing::AddGlobalTestEnvironment(new PrivateDesktop);

// Reads a log back into one record per line. A line "a", separator, "b", separator gives {"a",
// "b"}; text after the last separator is ignored, and an empty line gives a record without
// arguments. An argument must not contain a newline, which would end the record early.
std::vector<Record> records_of(const std::string& recorder) {
  std::vector<Record> records;
  std::istringstream lines(text_of(PrivateDesktop::log_of(recorder)));
  for (std::string line; std::getline(lines, line);) {
    Record record;
    std::size_t at = 0;
    for (std::size_t end; (end = line.find('\037', at)) != std::string::npos; at = end + 1) {
      record.push_back(line.substr(at, end - at));
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The recorder's starts once it has at least `count`, or what it has when
// the time is up.
std::vector<Record> wait_for_records(const std::string& recorder, std::size_t count,
                                     std::chrono::milliseconds limit = 10s) {
  // Handlers are separate processes that may log after the open call has returned, so the log is
  // polled every 20 ms. Running out of time is not reported here: the caller gets the shorter list
  // and its own size check fails. More than `count` records may come back when extra starts were
  // logged.
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto records = records_of(recorder);
  while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    records = records_of(recorder);
  }
  return records;
}

// The absolute path of something in the private desktop, with "." and ".." resolved as text:
// "files/sub/../b.txt" becomes the root plus "files/b.txt". Use rooted where such parts have to
// stay.
std::string under_root(const std::string& relative) {
  return (PrivateDesktop::root() / relative).lexically_normal().string();
}

// Every test starts with empty logs.
class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    // Removes the log files but keeps the folder, which the recorders append into.
    for (const auto& entry : fs::directory_iterator(PrivateDesktop::root() / "logs")) fs::remove(entry);
  }
};

// --- A file manager on the private bus ------------------------------------

struct ShowItemsCall {
  // The URIs in the order they were received, repeats included.
  std::vector<std::string> uris;
  std::string startup_id;
};

// GDBus checks incoming arguments against this description before on_call runs, so the unpacking
// there can count on an array of strings followed by one string.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// Plays the file manager from a second thread. The constructor returns once that thread is
// connected and has its loop, the tests then take the bus name and choose an answer, and on_call
// records each ShowItems call on the manager's thread. The answer and the recorded calls are used
// by both threads and are guarded by mutex_; the destructor stops the loop and joins.
class FakeFileManager {
 public:
  // Done replies with success, Fail with a D-Bus error. Never leaves the caller waiting until its
  // own time limit runs out.
  enum class Answer { Done, Fail, Never };

  FakeFileManager() {
    // The promise carries an empty text for success or the reason for failure. Waiting on it also
    // orders the threads: connection_ and loop_ are written by the new thread before the value is
    // set, so they can be read here afterwards without a lock.
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable { run(ready); });
    std::string failure = started.get();
    EXPECT_EQ(failure, "");
  }

  ~FakeFileManager() {
    // No loop means that setting up failed and the thread has already returned, so there is only
    // the join left.
    if (loop_) {
      // The quit is queued on the manager's context instead of being called from here. The thread
      // reports ready just before it enters the loop, and a direct quit in that gap would be lost
      // when the loop starts; a queued one runs inside the loop.
      g_main_context_invoke(
          context_.get(),
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_.get());
    }
    thread_.join();
  }

  // Takes org.freedesktop.FileManager1, or gives it up.
  bool own_name() {
    // The name is ours only when the bus replies 1. A failed call yields 0 from name_call and so
    // counts as not owned.
    return name_call("RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u)) == 1;
  }
  void release_name() { name_call("ReleaseName", g_variant_new("(s)", "org.freedesktop.FileManager1")); }

  // Applies to calls handled from now on; a call already held by Never stays held.
  void answer_with(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  // Returns a copy taken under the lock, so a test can examine it while further calls arrive. The
  // list grows over the manager's life and is not cleared between reveals.
  std::vector<ShowItemsCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  guint32 name_call(const char* method, GVariant* arguments) {
    GError* raw = nullptr;
    // Runs on the test's thread over the manager's connection. The call takes over the floating
    // reference of `arguments`, so the caller must not release it, and it waits 5000 ms at most. A
    // failure is recorded as a test failure and gives 0.
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
    GErrorPtr error(raw);
    EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
    guint32 result = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &result);
    return result;
  }

  // The thread: a connection of its own, the object registered with this
  // thread's context so that calls are answered here, then the loop.
  void run(std::promise<std::string>& ready) {
    context_.reset(g_main_context_new());
    g_main_context_push_thread_default(context_.get());
    GError* raw = nullptr;
    // A connection separate from the process's shared one makes the manager a different client on
    // the bus. The message bus flag performs the greeting that gives the connection its unique
    // name, without which it could not request others.
    connection_ = adopt(g_dbus_connection_new_for_address_sync(
        PrivateDesktop::bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    // Each later step runs only if the one before succeeded, so `raw` is null again whenever it is
    // passed on, and `error` ends up owning the failure that stopped the sequence, if there was
    // one.
    GErrorPtr error(raw);
    std::unique_ptr<GDBusNodeInfo, Releaser<g_dbus_node_info_unref>> node;
    guint registration = 0;
    if (connection_) {
      node.reset(g_dbus_node_info_new_for_xml(kFileManagerXml, &raw));
      error.reset(raw);
    }
    if (node) {
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/FileManager1",
                                                       node->interfaces[0], &vtable, this, nullptr, &raw);
      error.reset(raw);
    }
    // Registration ids are never 0, so 0 covers every failure above: no connection, unreadable XML
    // or a refused object. loop_ stays null on this path, which is what the destructor checks.
    if (registration == 0) {
      ready.set_value(error ? error->message : "no connection");
      g_main_context_pop_thread_default(context_.get());
      return;
    }
    loop_.reset(g_main_loop_new(context_.get(), FALSE));
    // Has to follow the creation of loop_, since the constructor may return at once and the
    // destructor then reads it.
    ready.set_value("");
    g_main_loop_run(loop_.get());
    // The object goes first so that no new call can arrive, and only then are the held calls
    // answered. Each invocation is given up by its reply; without one it would leak and its caller
    // could go on waiting.
    g_dbus_connection_unregister_object(connection_.get(), registration);
    for (GDBusMethodInvocation* held : held_) {
      g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "stopped");
    }
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    // Calls the loop still had queued run (and are dropped) before the
    // context goes.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }

  // GDBus calls this from C code, which an exception must not pass through. Whatever is thrown
  // while unpacking or recording becomes an error reply, so the caller still gets an answer.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) noexcept {
    auto* manager = static_cast<FakeFileManager*>(self);
    Answer answer = Answer::Done;
    try {
      ShowItemsCall call;
      GVariantIter* uris = nullptr;
      const char* startup_id = nullptr;
      // The array comes back as an iterator that has to be freed, while the "&s" strings point
      // into `parameters`. They are copied into the call because the parameters do not outlive the
      // invocation.
      g_variant_get(parameters, "(as&s)", &uris, &startup_id);
      for (const char* uri = nullptr; g_variant_iter_loop(uris, "&s", &uri);) call.uris.push_back(uri);
      g_variant_iter_free(uris);
      call.startup_id = startup_id;
      // Recording and choosing the answer happen under one lock, and before any reply is sent. A
      // test whose reveal got its reply therefore finds that call in calls() without waiting.
      std::lock_guard lock(manager->mutex_);
      if (std::string_view(method) == "ShowItems") manager->calls_.push_back(std::move(call));
      answer = manager->answer_;
    } catch (...) {
      answer = Answer::Fail;
    }
    switch (answer) {
      case Answer::Done:
        // ShowItems has no output arguments, so a null value is the complete reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        break;
      case Answer::Fail:
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "cannot show");
        break;
      case Answer::Never:
        manager->held_.push_back(invocation);
        break;  // answered when stopping
    }
  }

  std::thread thread_;
  std::unique_ptr<GMainContext, Releaser<g_main_context_unref>> context_;
  std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>> loop_;
  gtk::GObjectPtr<GDBusConnection> connection_;
  std::vector<GDBusMethodInvocation*> held_;  // only the manager's thread touches these
  std::mutex mutex_;
  Answer answer_ = Answer::Done;
  std::vector<ShowItemsCall> calls_;
};

// --- Preparing paths -----------------------------------------------------

struct AbsoluteCase {
  std::string path;
  std::string expected;  // relative to the root when it does not start with '/'
};

TEST(MakePathAbsolute, JoinsRelativePathsToTheCurrentDirectoryLexically) {
  const std::vector<AbsoluteCase> cases = {
      {"files/a.txt", "files/a.txt"},
      {"./files//a.txt", "files/a.txt"},
      {"files/sub/", "files/sub"},
      {".", ""},
      {"files/sub/../b.txt", "files/sub/../b.txt"},  // ".." is left to the file system
      {"link-to-a", "link-to-a"},                    // links are not followed
      {"does/not/exist", "does/not/exist"},          // no check that it exists
      {"/", "/"},
      {"//", "/"},
      {"/x/./y/", "/x/y"},
      {"/x/../y", "/x/../y"},
  };
  for (const auto& c : cases) {
    auto absolute = make_path_absolute(c.path);
    ASSERT_TRUE(absolute) << c.path << ": " << absolute.error();
    // Three forms of expectation: a leading "/" is taken literally, an empty text means the root
    // itself without a trailing separator, and anything else is joined to the root. So "." must
    // give exactly the root.
    std::string expected = c.expected.starts_with("/") ? c.expected
                           : c.expected.empty()        ? PrivateDesktop::root().string()
                                                       : PrivateDesktop::root().string() + "/" + c.expected;
    EXPECT_EQ(absolute.value(), expected) << c.path;
  }
  // The empty path is refused instead of being read as the current directory, unlike ".".
  auto empty = make_path_absolute("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cannot make an empty path absolute");
}

struct GroupCase {
  std::string name;
  std::vector<std::string> paths;
  std::vector<RevealGroup> expected;  // folders and paths relative to the root unless absolute
};

// Joins to the root without normalising, so ".." and spelling stay: "files/sub/../b.txt" keeps its
// "sub/.." part. An empty text gives the root itself, and absolute paths pass through.
std::string rooted(const std::string& path) {
  return path.starts_with("/") ? path : PrivateDesktop::root().string() + (path.empty() ? "" : "/" + path);
}

TEST(GroupRevealPaths, GroupsPreparedPathsByParentInInputOrder) {
  const std::vector<GroupCase> cases = {
      {"one file", {"files/a.txt"}, {{"files", {"files/a.txt"}}}},
      {"groups in order of first appearance, duplicates kept",
       {"other/c.txt", "files/a.txt", "other/c.txt", "files/b.txt", "files/a.txt"},
       {{"other", {"other/c.txt", "other/c.txt"}}, {"files", {"files/a.txt", "files/b.txt", "files/a.txt"}}}},
      {"absolute and relative spellings of one folder share it",
       {rooted("files/a.txt"), "./files//b.txt"},
       {{"files", {"files/a.txt", "files/b.txt"}}}},
      {"a folder with a trailing separator", {"files/sub/"}, {{"files", {"files/sub"}}}},
      {"a link stays a link",
       {"link-to-a", "files/a.txt"},
       {{"", {"link-to-a"}}, {"files", {"files/a.txt"}}}},
      {"'..' is kept, so the parent is lexical",
       {"files/sub/../b.txt"},
       {{"files/sub/..", {"files/sub/../b.txt"}}}},
      {"a folder at the top", {"/tmp"}, {{"/", {"/tmp"}}}},
      {"the empty list", {}, {}},
  };
  for (const auto& c : cases) {
    auto groups = group_reveal_paths(c.paths);
    ASSERT_TRUE(groups) << c.name << ": " << groups.error();
    // The table is written relative to the root, whose name is known only at run time, so the full
    // groups are built here. In the second case "other" comes first because its file does, and
    // "files" collects a, b and a again.
    std::vector<RevealGroup> expected;
    for (const auto& group : c.expected) {
      RevealGroup full{rooted(group.folder), {}};
      for (const auto& path : group.paths) full.paths.push_back(rooted(path));
      expected.push_back(std::move(full));
    }
    // Stops the test on a different number of groups, because the loop below indexes both lists.
    ASSERT_EQ(groups->size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(groups.value()[i].folder, expected[i].folder) << c.name;
      EXPECT_EQ(groups.value()[i].paths, expected[i].paths) << c.name;
    }
  }
}

struct FailureCase {
  std::vector<std::string> paths;
  std::string message;
};

// Shared by the grouping and the reveal tests, which must fail with the same messages. Several
// lists put a good path before the bad one, to show that one failure rejects the whole list. The
// NUL entry needs its length, 11 + 1 + 1 = 13, or the string would end before the NUL.
const std::vector<FailureCase> kPreparationFailures = {
    {{""}, "cannot make an empty path absolute"},
    {{"files/a.txt", ""}, "cannot make an empty path absolute"},
    {{"/"}, "Path doesn't have a parent: /"},
    {{"/./"}, "Path doesn't have a parent: /"},
    {{"files/a.txt", "missing.txt", "other/c.txt"}, "path doesn't exist"},
    {{"missing.txt", "/"}, "path doesn't exist"},  // every path is prepared before any is grouped
    {{"dangling"}, "path doesn't exist"},          // a link to nothing
    {{"files/a.txt/"}, "path doesn't exist"},      // a file is no folder
    {{std::string("files/a.txt\0x", 13)}, "strings passed to the system cannot contain NULs"},
};

TEST(GroupRevealPaths, FailsOnTheFirstPathThatCannotBePrepared) {
  for (const auto& c : kPreparationFailures) {
    auto groups = group_reveal_paths(c.paths);
    ASSERT_FALSE(groups) << c.message;
    EXPECT_EQ(groups.error(), c.message);
  }
}

// --- Opening with the default handlers -------------------------------------

struct OpenCase {
  std::string target;
  const char* handler;
  std::string argument;  // what the handler is started with
};

TEST_F(Desktop, OpensTargetsWithTheDefaultHandlers) {
  const std::vector<OpenCase> cases = {
      {"https://example.test/a?b#c", PrivateDesktop::kHttps, "https://example.test/a?b#c"},
      {"HTTPS://example.test/upper", PrivateDesktop::kHttps, "HTTPS://example.test/upper"},
      {"mailto:a@b.test", PrivateDesktop::kMailto, "mailto:a@b.test"},
      // Exec asks for paths (%f) for text files and folders.
      {under_root("files/a.txt"), PrivateDesktop::kText, under_root("files/a.txt")},
      {"files/my note.txt", PrivateDesktop::kText, under_root("files/my note.txt")},
      {under_root("my folder"), PrivateDesktop::kFolder, under_root("my folder")},
      {"files/sub/", PrivateDesktop::kFolder, under_root("files/sub")},
      {"link-to-a", PrivateDesktop::kText, under_root("link-to-a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto opened = open_target(c.target, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    // open_target returns without waiting for the handler to finish, so its start is awaited in
    // the log.
    auto records = wait_for_records(c.handler, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], Record{c.argument});
    // Several cases share a handler. Without removing its log, the next one would find the old
    // record and pass the wait before its own start.
    fs::remove(PrivateDesktop::log_of(c.handler));
  }
}

TEST_F(Desktop, FailsWhereNoHandlerCanOpenTheTarget) {
  const std::vector<std::string> targets = {
      "halvo-no-handler:anything",  // a scheme nobody handles
      "ftp://example.test/file",    // a well-known one nobody here handles
      under_root("missing.txt"),    // GIO reports the missing file
      under_root("blob.bin"),       // a content type with no default application
  };
  for (const auto& target : targets) {
    auto opened = open_target(target, std::nullopt);
    EXPECT_FALSE(opened) << target;
    if (!opened) {
      // Only some message is required here, because the wording for these failures comes from GIO
      // and differs by cause.
      EXPECT_FALSE(opened.error().empty()) << target;
    }
  }
  auto missing = open_target(under_root("missing.txt"), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

  auto empty = open_target("", std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "cannot make an empty path absolute");
  // The length 17 counts the 15 characters of the link, the NUL and the letter after it, so the
  // NUL really reaches open_target.
  auto nul = open_target(std::string("https://x.test/\0a", 17), std::nullopt);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "strings passed to the system cannot contain NULs");

  // Nothing was started by any of them.
  std::this_thread::sleep_for(300ms);
  // That nothing happens can only be checked after a fixed pause; wait_for_records with a count of
  // 0 would return at once.
  for (const char* handler :
       {PrivateDesktop::kHttps, PrivateDesktop::kMailto, PrivateDesktop::kText, PrivateDesktop::kFolder}) {
    EXPECT_TRUE(records_of(handler).empty()) << handler;
  }
}

// --- Starting a named program -------------------------------------------

TEST_F(Desktop, StartsANamedProgramWithTheTargetAsItsOneArgument) {
  const std::string by_path = (PrivateDesktop::root() / "bin" / PrivateDesktop::kProgram).string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      // {program, target}
      {PrivateDesktop::kProgram, "https://example.test/a?b#c"},  // found through PATH
      {by_path, "a b; echo x $(id)"},                            // no shell splits or expands it
      {by_path, "'quoted' \"twice\" `tick` | > < & * ~ \\"},
      {by_path, "files/a.txt"},  // a path stays as given, not made absolute
      {by_path, "--flag"},
      {by_path, ""},
      {by_path, "ünïcödé ✓"},
  };
  for (const auto& [program, target] : cases) {
    SCOPED_TRACE(program + " " + target);
    auto started = open_target(target, program);
    ASSERT_TRUE(started) << started.error();
    auto records = wait_for_records(PrivateDesktop::kProgram, 1);
    ASSERT_EQ(records.size(), 1u);
    // The whole target must arrive as one argument. For the empty target the record is one empty
    // string, which the trailing separator in the log tells apart from a start without arguments.
    EXPECT_EQ(records[0], Record{target});
    fs::remove(PrivateDesktop::log_of(PrivateDesktop::kProgram));
  }
}

TEST_F(Desktop, AProgramThatCannotStartIsAnError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"halvo-no-such-program", "No such file or directory (os error 2)"},
      {under_root("bin/missing"), "No such file or directory (os error 2)"},
      {under_root("not-executable"), "Permission denied (os error 13)"},
      {"", "No such file or directory (os error 2)"},
      {std::string("record-program\0x", 16), "strings passed to the system cannot contain NULs"},
  };
  for (const auto& [program, message] : cases) {
    auto started = open_target("https://example.test/", program);
    // The failure to execute has to come back from open_target itself, with the system's error
    // text and number, and not be noticed only in the started process.
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error(), message) << program;
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(records_of(PrivateDesktop::kProgram).empty());
}

TEST_F(Desktop, ThreadsMayOpenAtTheSameTime) {
  constexpr int kThreads = 4, kEach = 3;
  std::vector<std::thread> threads;
  std::mutex failures_lock;
  std::vector<std::string> failures;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &failures_lock] {
      for (int i = 0; i < kEach; ++i) {
        // Each start gets its own id, "0-0" to "3-2", so that a lost, repeated or mixed-up start
        // shows in the comparison. That makes 4 * 3 = 12 starts for each recorder.
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto program = open_target("program " + id, std::string(PrivateDesktop::kProgram));
        auto handler = open_target("https://example.test/" + id, std::nullopt);
        // Taken only after both opens, so the lock guards the list of failures without making the
        // threads take turns opening.
        std::lock_guard lock(failures_lock);
        if (!program) failures.push_back(program.error());
        if (!handler) failures.push_back(handler.error());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The message part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.front();

  std::vector<Record> expected_program, expected_https;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::string id = std::to_string(t) + "-" + std::to_string(i);
      expected_program.push_back({"program " + id});
      expected_https.push_back({"https://example.test/" + id});
    }
  }
  auto program = wait_for_records(PrivateDesktop::kProgram, expected_program.size());
  auto https = wait_for_records(PrivateDesktop::kHttps, expected_https.size());
  // The order in which the processes log is not fixed, so both sides are sorted and compared as
  // sets that keep repeats.
  std::sort(program.begin(), program.end());
  std::sort(https.begin(), https.end());
  std::sort(expected_program.begin(), expected_program.end());
  std::sort(expected_https.begin(), expected_https.end());
  EXPECT_EQ(program, expected_program);
  EXPECT_EQ(https, expected_https);
}

// --- Revealing in the file manager -----------------------------------------

TEST_F(Desktop, RevealShowsEachFoldersFilesInOneCall) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.own_name());
  // The two files of one folder are separated by a file of another, so two calls show that paths
  // are grouped by folder and not just by neighbours.
  auto revealed = reveal_items({"files/a.txt", under_root("other/c.txt"), "files/my note.txt"});
  ASSERT_TRUE(revealed) << revealed.error();
  auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Paths travel as file URIs, so the space in "my note.txt" arrives as %20.
  EXPECT_EQ(calls[0].uris, (std::vector<std::string>{"file://" + under_root("files/a.txt"),
                                                     "file://" + under_root("files/my%20note.txt")}));
  EXPECT_EQ(calls[0].startup_id, "");
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{"file://" + under_root("other/c.txt")});
  EXPECT_EQ(calls[1].startup_id, "");

  // A folder revealed twice and a folder itself.
  auto again = reveal_items({"files/sub", "files/sub"});
  ASSERT_TRUE(again) << again.error();
  calls = manager.calls();
  // The manager keeps its earlier calls, so the new one is the third, at index 2. Both copies of
  // the path are in that single call.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].uris, (std::vector<std::string>{"file://" + under_root("files/sub"),
                                                     "file://" + under_root("files/sub")}));

  // The file manager answered: nothing was opened besides.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(records_of(PrivateDesktop::kFolder).empty());
  // Done before the manager is destroyed, because the request needs its open connection. The next
  // test's manager can then take the name.
  manager.release_name();
}

TEST_F(Desktop, RevealShowsNothingWhenThereIsNothingOrAPathFails) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.own_name());
  auto nothing = reveal_items({});
  // An empty list is a success without any call, not an error.
  EXPECT_TRUE(nothing) << nothing.error();
  for (const auto& c : kPreparationFailures) {
    auto revealed = reveal_items(c.paths);
    ASSERT_FALSE(revealed) << c.message;
    EXPECT_EQ(revealed.error(), c.message);
  }
  // Covers the lists whose first path is good too: no folder is shown before every path has been
  // prepared and grouped.
  EXPECT_TRUE(manager.calls().empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(records_of(PrivateDesktop::kFolder).empty());
  manager.release_name();
}

TEST_F(Desktop, ThreadsMayRevealAtTheSameTime) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.own_name());
  constexpr int kThreads = 4, kEach = 5;
  const std::vector<std::string> paths = {"files/b.txt", "other/c.txt"};
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (!reveal_items(paths)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  auto calls = manager.calls();
  // Each reveal names files in two folders and so makes two calls: 2 * 4 * 5 = 40.
  ASSERT_EQ(calls.size(), 2u * kThreads * kEach);
  std::size_t files = 0, other = 0;
  for (const auto& call : calls) {
    // Each call must hold exactly one file. A call that mixed paths from different folders or
    // threads would match neither comparison, and the counts of 20 each would fall short.
    if (call.uris == std::vector<std::string>{"file://" + under_root("files/b.txt")}) ++files;
    if (call.uris == std::vector<std::string>{"file://" + under_root("other/c.txt")}) ++other;
  }
  EXPECT_EQ(files, std::size_t{kThreads * kEach});
  EXPECT_EQ(other, std::size_t{kThreads * kEach});
  manager.release_name();
}

// Without an answer from a file manager, every folder opens in the directory
// handler, and the reveal still succeeds.
TEST_F(Desktop, RevealOpensTheFoldersWhenNoFileManagerAnswers) {
  // `calls` is the number of ShowItems calls that must reach the manager: none without an owner,
  // one per folder when it answers with an error, and one for the single folder of the case
  // without a reply.
  struct Case {
    const char* name;
    std::optional<FakeFileManager::Answer> answer;  // none: nobody owns the name
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {"no owner", std::nullopt, 0},
      {"an error reply", FakeFileManager::Answer::Fail, 2},
      {"no reply in time", FakeFileManager::Answer::Never, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case starts with an empty call list and the answer Done. Its
    // destructor also answers the call that the last case leaves held.
    FakeFileManager manager;
    if (c.answer) {
      ASSERT_TRUE(manager.own_name());
      manager.answer_with(*c.answer);
    }
    // One folder when waiting for the timeout, which takes seconds a folder.
    std::vector<std::string> paths = {"files/a.txt"};
    // The expected call count also picks the list: cases other than 1 use three files in two
    // folders, to show that each folder opens once.
    if (c.calls != 1) paths = {"files/a.txt", "other/c.txt", "files/b.txt"};
    auto revealed = reveal_items(paths);
    ASSERT_TRUE(revealed) << revealed.error();
    EXPECT_EQ(manager.calls().size(), c.calls);

    // One start per folder, with the folder's path as its one argument. "files" sorts before
    // "other", so this list is already in the order that the sorted log will have.
    std::vector<Record> expected = {{under_root("files")}};
    if (paths.size() > 1) expected.push_back({under_root("other")});
    // The folders open one after the other, but their handlers run side by
    // side: the log has them in any order.
    auto records = wait_for_records(PrivateDesktop::kFolder, expected.size());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, expected);
    if (c.answer) manager.release_name();
    // The following case counts starts from zero, so this case's log must not be left behind.
    fs::remove(PrivateDesktop::log_of(PrivateDesktop::kFolder));
  }
}

}  // namespace
}  // namespace halvo::shell
