/*
 * Maps ids to shared resources and keeps a running count and byte total for each web view, both
 * under one mutex. Adding checks the budget and books the usage under the same lock; closing or
 * releasing takes the usage off before the entry goes. Resources of the program itself, which have
 * an empty label, are neither counted nor released by web view.
 */
#include "commands/resources/resource_table.hpp"

#include <vector>

namespace halvo::window {

Resource::~Resource() = default;

std::string unknown_resource_message(ResourceId id) {
  return "resource id " + std::to_string(id) + " is unknown or already closed";
}

namespace {

// Sizes from 1 MiB up are rounded down to whole MiB: 1,572,864 bytes read "1 MiB".
std::string byte_size(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

// Expects the caller to hold the mutex, which is not recursive, so it must not be locked again
// here.
Result<void> ResourceTable::fits(const std::string& webview_label, std::size_t count, std::uint64_t bytes) const {
  if (webview_label.empty()) return {};
  Usage held;
  if (auto found = usage_.find(webview_label); found != usage_.end()) held = found->second;
  if (held.count + count > budget_.max_count) {
    return Error{"too many resources: a page may hold at most " + std::to_string(budget_.max_count) +
                 " at a time; close those it no longer needs"};
  }
  // Testing `bytes` alone first keeps the subtraction from wrapping around. With a limit of 512
  // MiB and 300 MiB held, 212 MiB more fit and 213 do not.
  if (bytes > budget_.max_bytes || held.bytes > budget_.max_bytes - bytes) {
    return Error{"out of image memory: a page's images may take at most " + byte_size(budget_.max_bytes) +
                 " at a time, and it holds " + byte_size(held.bytes) + "; close images it no longer needs"};
  }
  return {};
}

Result<void> ResourceTable::check_budget(const std::string& webview_label, std::uint64_t bytes) const {
  std::lock_guard lock(mutex_);
  // The answer holds only for this moment, as another thread may add next; add therefore checks
  // again.
  return fits(webview_label, 1, bytes);
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource, ResourceOwner owner) {
  if (!resource) return Error{"no resource to add"};
  // Read once, outside the lock, and stored in the entry, so forget later takes off exactly what
  // was added.
  const std::uint64_t bytes = resource->budget_bytes();
  std::lock_guard lock(mutex_);
  if (next_ == 0) return Error{"every resource id of this run has been used"};
  if (auto fit = fits(owner.webview_label, 1, bytes); !fit) return Error{fit.error()};
  ResourceId id = next_;
  if (!owner.is_program()) {
    auto& held = usage_[owner.webview_label];
    ++held.count;
    held.bytes += bytes;
  }
  // The owner is moved away here, so the usage has to be booked before this line.
  resources_.emplace(id, Entry{std::move(resource), std::move(owner), bytes});
  ++next_;  // wraps to 0 after the largest id, which then stays unused
  return id;
}

void ResourceTable::forget(const Entry& entry) {
  if (entry.owner.is_program()) return;
  auto found = usage_.find(entry.owner.webview_label);
  if (found == usage_.end()) return;
  found->second.count -= 1;
  found->second.bytes -= entry.bytes;
  // Dropping the record at zero keeps the map to web views that still hold something.
  if (found->second.count == 0) usage_.erase(found);
}

std::shared_ptr<Resource> ResourceTable::get_any(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second.resource;
}

bool ResourceTable::owned_by(ResourceId id, const ResourceOwner& owner) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it != resources_.end() && it->second.owner == owner;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> closed;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) return false;
    forget(it->second);
    closed = std::move(it->second.resource);
    resources_.erase(it);
  }
  // The resource may be let go here, outside the lock: its destructor may
  // be slow or reach back into the table.
  return true;
}

std::size_t ResourceTable::release_webview(const std::string& webview_label,
                                           std::optional<shell::DocumentId> current) {
  // The empty label stands for the program, whose resources must not be released this way.
  if (webview_label.empty()) return 0;
  std::vector<std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    for (auto it = resources_.begin(); it != resources_.end();) {
      const ResourceOwner& owner = it->second.owner;
      // With `current` at 7, the resources of documents 5 and 6 go and those of 7 stay.
      if (owner.webview_label == webview_label && (!current || owner.document < *current)) {
        forget(it->second);
        released.push_back(std::move(it->second.resource));
        it = resources_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Let go outside the lock, as close does.
  return released.size();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

ResourceTable::Usage ResourceTable::usage(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  // A web view without a record holds nothing, so it reads as zero.
  auto found = usage_.find(webview_label);
  return found == usage_.end() ? Usage{} : found->second;
}

}  // namespace halvo::window
