#include "window/resource_table.hpp"

namespace halvo::window {

Resource::~Resource() = default;

std::string unknown_resource_message(ResourceId id) {
  return "resource id " + std::to_string(id) + " is unknown or already closed";
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  if (!resource) return Error{"no resource to add"};
  std::lock_guard lock(mutex_);
  if (next_ == 0) return Error{"every resource id of this run has been used"};
  ResourceId id = next_;
  resources_.emplace(id, std::move(resource));
  ++next_;  // wraps to 0 after the largest id, which then stays unused
  return id;
}

std::shared_ptr<Resource> ResourceTable::get_any(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> closed;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) return false;
    closed = std::move(it->second);
    resources_.erase(it);
  }
  // The resource may be let go here, outside the lock: its destructor may
  // be slow or reach back into the table.
  return true;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

}  // namespace halvo::window
