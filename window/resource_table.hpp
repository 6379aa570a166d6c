#pragma once
// The application's table of resources that pages hold by number: images
// now, menus and their items later. Pages get a resource id (rid) when a
// command makes a resource and name it in later calls; `close` removes it.
// Ids count up from 1 and are never handed out twice in one run, so a page
// that keeps a closed id gets an error rather than someone else's resource.
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/result.hpp"

namespace halvo::window {

using ResourceId = std::uint32_t;

// Every kind of resource derives from this; a kind names itself for errors
// with a `static constexpr std::string_view kKindName` ("an image").
class Resource {
 public:
  virtual ~Resource();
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
  explicit ResourceTable(ResourceId first_id = 1) : next_(first_id == 0 ? 1 : first_id) {}

  // The new resource's id; an error only once every id has been used.
  Result<ResourceId> add(std::shared_ptr<Resource> resource);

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

  // Removes the resource; false when the id is unknown or already closed.
  bool close(ResourceId id);

  // How many resources are open.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> resources_;
  // The next id to hand out; 0 once the last one has been used.
  ResourceId next_;
};

}  // namespace halvo::window
