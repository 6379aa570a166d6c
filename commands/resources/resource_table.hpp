#pragma once
// The application's table of resources that pages hold by number: images,
// menus and their items. Pages get a resource id (rid) when a command makes
// a resource and name it in later calls; `close` removes it. Ids count up
// from 1 and are never handed out twice in one run, so a page that keeps a
// closed id gets an error rather than someone else's resource.
//
// A resource a page makes belongs to that page's document: it is released
// when another document replaces it in its web view, or the web view
// closes. Each web view has a budget (how many resources, how many bytes
// of decoded pixels), so a page cannot take the machine's memory by making
// resources and never closing them.
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::window {

using ResourceId = std::uint32_t;

// Every kind of resource derives from this; a kind names itself for errors
// with a `static constexpr std::string_view kKindName` ("an image").
class Resource {
 public:
  virtual ~Resource();
  // The bytes of memory it holds that count against its owner's budget
  // (decoded pixels); small bookkeeping counts as nothing.
  virtual std::uint64_t budget_bytes() const { return 0; }
};

// Who made a resource: a document of a web view, or the program itself
// (an empty label), whose resources live as long as the table.
struct ResourceOwner {
  std::string webview_label;
  shell::DocumentId document = 0;

  static ResourceOwner program() { return {}; }
  bool is_program() const { return webview_label.empty(); }
  bool operator==(const ResourceOwner&) const = default;
};

// The calling document of a page's call.
template <typename Call>
ResourceOwner page_owner(const Call& invoke) {
  return {invoke.request->webview_label, invoke.request->document};
}

// What the resources of one web view may add up to at a time.
struct ResourceBudget {
  std::size_t max_count = 10'000;
  // Two images of the largest size a single image may have.
  std::uint64_t max_bytes = std::uint64_t{512} << 20;
};

template <typename T>
concept ResourceKind = std::derived_from<T, Resource> && requires {
  { T::kKindName } -> std::convertible_to<std::string_view>;
};

// "resource id <n> is unknown or already closed"
std::string unknown_resource_message(ResourceId id);

// Thread-safe. Resources are shared: one taken out by `get` stays usable
// after it is closed in the table, until its holder lets it go.
class ResourceTable {
 public:
  // Ids start at `first_id` (not 0); tests start near the last id.
  explicit ResourceTable(ResourceId first_id = 1, ResourceBudget budget = {})
      : next_(first_id == 0 ? 1 : first_id), budget_(budget) {}

  // The new resource's id; an error once every id has been used, or when
  // the owner's web view would go over its budget.
  Result<ResourceId> add(std::shared_ptr<Resource> resource, ResourceOwner owner = ResourceOwner::program());

  // Whether `bytes` more would still fit in the web view's budget, asked
  // before an expensive step (a decode) whose result would be refused.
  Result<void> check_budget(const std::string& webview_label, std::uint64_t bytes) const;

  // Releases the resources the pages of a web view made: those of every
  // document before `current` (a new document committed), or all of them
  // (nullopt: the web view is gone). Returns how many were released.
  std::size_t release_webview(const std::string& webview_label, std::optional<shell::DocumentId> current);

  // The resource of any kind, or nullptr when the id is unknown or closed.
  std::shared_ptr<Resource> get_any(ResourceId id) const;

  // The resource as a T; nullptr when the id is unknown or closed, or holds
  // another kind.
  template <typename T>
    requires std::derived_from<T, Resource>
  std::shared_ptr<T> get(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(get_any(id));
  }

  // The resource as a T, or the error a page receives: the unknown-id text,
  // or "resource id <n> is not <kind>".
  template <ResourceKind T>
  Result<std::shared_ptr<T>> lookup(ResourceId id) const {
    auto any = get_any(id);
    if (!any) return Error{unknown_resource_message(id)};
    auto typed = std::dynamic_pointer_cast<T>(std::move(any));
    if (!typed) return Error{"resource id " + std::to_string(id) + " is not " + std::string(T::kKindName)};
    return typed;
  }

  // Whether the id is open and was made by this owner.
  bool owned_by(ResourceId id, const ResourceOwner& owner) const;

  // Removes the resource; false when the id is unknown or already closed.
  bool close(ResourceId id);

  // How many resources are open.
  std::size_t size() const;

  // What a web view's pages hold now.
  struct Usage {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
  };
  Usage usage(const std::string& webview_label) const;

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    ResourceOwner owner;
    std::uint64_t bytes = 0;
  };
  Result<void> fits(const std::string& webview_label, std::size_t count, std::uint64_t bytes) const;
  void forget(const Entry& entry);

  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, Entry> resources_;
  std::unordered_map<std::string, Usage> usage_;
  // The next id to hand out; 0 once the last one has been used.
  ResourceId next_;
  ResourceBudget budget_;
};

}  // namespace halvo::window
