#pragma once
// Shared by the bare-engine baselines: a web context whose profile lives on
// disk, like the program's, so both pay for creating one.
#include <webkit2/webkit2.h>

#include <string>

inline WebKitWebContext* bare_web_context(const std::string& profile_folder) {
  std::string cache = profile_folder + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", profile_folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}
