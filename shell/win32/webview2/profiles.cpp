/*
 * Maps each normalized profile folder to one entry that collects callbacks while its environment
 * starts and hands out the finished environment afterwards. Acquiring adds or joins an entry and
 * returns a lease, whose destructor gives the use back and may erase the entry. Leases and start
 * callbacks hold the shared state weakly and find their entry by key and generation, so late ones
 * do nothing. The state has no lock, so acquiring, releasing and completing must happen on one
 * thread.
 */
#include "shell/win32/webview2/profiles.hpp"

#include <windows.h>

#include <utility>

namespace halvo::shell::win32 {

struct EnvironmentRegistry::State {
  struct Entry {
    // Tells this entry from earlier ones under the same key. If start 1 fails and the folder is
    // asked for again as 2, a lease left over from 1 finds nothing and cannot lower the new
    // entry's count.
    std::uint64_t generation = 0;
    bool ready = false;
    ComPtr<wv2::ICoreWebView2Environment> environment;
    // Filled only while ready is false; emptied when the start succeeds or fails.
    std::vector<EnvironmentCallback> waiting;
    std::size_t users = 0;
    bool automation = false;
  };

  Starter starter;
  std::map<std::wstring, Entry> entries;
  std::uint64_t next_generation = 1;

  Entry* find(const std::wstring& key, std::uint64_t generation) {
    auto it = entries.find(key);
    return it != entries.end() && it->second.generation == generation ? &it->second : nullptr;
  }
};

class EnvironmentRegistry::Lease {
 public:
  Lease(std::weak_ptr<State> state, std::wstring key, std::uint64_t generation, bool counted)
      : state_(std::move(state)), key_(std::move(key)), generation_(generation), counted_(counted) {}
  ~Lease() {
    auto state = state_.lock();
    if (!state || !counted_) return;
    State::Entry* entry = state->find(key_, generation_);
    if (!entry) return;
    if (entry->users > 0) --entry->users;
    // Erasing drops the registry's reference to the environment, and any callbacks still waiting
    // if the start has not finished.
    if (entry->users == 0 && !entry->automation) state->entries.erase(key_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  std::weak_ptr<State> state_;
  std::wstring key_;
  std::uint64_t generation_;
  bool counted_;
};

namespace {

// One spelling per folder: "C:\\p", "C:\\p\\" and "C:\\p\\.\\" name the same one.
std::wstring profile_key(const std::optional<std::filesystem::path>& profile) {
  if (!profile) return {};
  std::filesystem::path normal = profile->lexically_normal();
  // After normalizing, "C:\p\" still ends in a separator and has no file name, so its parent
  // "C:\p" is taken. A bare root such as "C:\" has no relative path and stays whole.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.wstring();
}

}  // namespace

bool automation_requested() {
  wchar_t value[8] = {};
  DWORD length = GetEnvironmentVariableW(L"SHELL_WEBVIEW_AUTOMATION", value, 8);
  // A value too long for the buffer returns the size it needs, at least 9, so it fails the length
  // test and the buffer is not read. The comparison is case-sensitive: "TRUE" does not count.
  return length == 4 && std::wstring_view(value, length) == L"true";
}

EnvironmentRegistry::EnvironmentRegistry(Starter starter) : state_(std::make_shared<State>()) {
  state_->starter = std::move(starter);
}

EnvironmentRegistry::~EnvironmentRegistry() = default;

std::shared_ptr<EnvironmentRegistry::Lease> EnvironmentRegistry::acquire(const EnvironmentRequest& request,
                                                                         bool automation, EnvironmentCallback ready) {
  std::wstring key = profile_key(request.user_data_folder);
  auto [it, added] = state_->entries.try_emplace(key);
  State::Entry& entry = it->second;
  if (added) entry.generation = state_->next_generation++;
  std::uint64_t generation = entry.generation;
  if (automation) {
    entry.automation = true;
  } else {
    ++entry.users;
  }
  // The lease exists before any callback can run, so this use is already counted if a callback
  // releases another lease on the same folder.
  auto lease = std::make_shared<Lease>(state_, key, generation, !automation);

  if (entry.ready) {
    // Runs before acquire returns, so the callback cannot count on the caller having the lease
    // yet.
    ready(entry.environment);
    return lease;
  }
  entry.waiting.push_back(std::move(ready));
  // Only the request that created the entry starts the environment; later ones wait for it, and
  // their own arguments and language go unused.
  if (!added) return lease;

  std::weak_ptr<State> weak = state_;
  auto started = state_->starter(request, [weak, key, generation](Result<ComPtr<wv2::ICoreWebView2Environment>> result) {
    auto state = weak.lock();
    if (!state) return;
    State::Entry* entry = state->find(key, generation);
    if (!entry) return;  // let go meanwhile
    // The list is moved out and the entry settled before any callback runs, since a callback may
    // acquire or release and so change or erase the entry.
    std::vector<EnvironmentCallback> waiting = std::move(entry->waiting);
    entry->waiting.clear();
    if (result) {
      entry->ready = true;
      entry->environment = result.value();
    } else {
      state->entries.erase(key);
    }
    for (auto& callback : waiting) callback(result);
  });
  if (!started) {
    // The entry is looked up again because the starter may have led to its removal. The callbacks
    // get the error before acquire returns, and the returned lease then matches no entry.
    State::Entry* failed = state_->find(key, generation);
    std::vector<EnvironmentCallback> waiting;
    if (failed) {
      waiting = std::move(failed->waiting);
      state_->entries.erase(key);
    }
    for (auto& callback : waiting) callback(Error{started.error()});
  }
  return lease;
}

bool EnvironmentRegistry::holds(const std::optional<std::filesystem::path>& profile) const {
  return state_->entries.count(profile_key(profile)) > 0;
}

std::size_t EnvironmentRegistry::users(const std::optional<std::filesystem::path>& profile) const {
  auto it = state_->entries.find(profile_key(profile));
  return it == state_->entries.end() ? 0 : it->second.users;
}

bool EnvironmentRegistry::automation(const std::optional<std::filesystem::path>& profile) const {
  auto it = state_->entries.find(profile_key(profile));
  return it != state_->entries.end() && it->second.automation;
}

EnvironmentRegistry& environment_registry() {
  // Both live for the whole process: a client DLL stays loaded while any
  // object it made may still be alive, and that may be until the end.
  static auto* libraries = new std::map<std::filesystem::path, LibraryPtr>();
  static auto* registry = new EnvironmentRegistry([](const EnvironmentRequest& request, EnvironmentCallback done) {
    auto runtime = choose_webview2_runtime(system_runtime_sources());
    if (!runtime) return Result<void>(webview2_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    // The first use of a DLL path inserts an empty library for create_environment to fill; later
    // starts find it loaded. References into a std::map stay valid as other paths are added.
    return create_environment(*runtime, request, (*libraries)[runtime->runtime.client_dll], std::move(done));
  });
  return *registry;
}

}  // namespace halvo::shell::win32
