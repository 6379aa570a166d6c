#pragma once
// The scripts every document of a web view receives before its own, in
// their fixed order, rendered from the .js files in bridge/js/.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvo::bridge {

// What a __RENDER_<NAME>__ token of a script becomes: a value written as a
// JavaScript literal by the JSON writer, or a piece of code.
struct ScriptValue {
  std::string text;
  ScriptValue(const nlohmann::json& literal) : text(literal.dump()) {}
  static ScriptValue code(std::string source) {
    ScriptValue value(nlohmann::json(nullptr));
    value.text = std::move(source);
    return value;
  }
};

// Replaces each token of a script with its value; a token without a value
// is an error of the program and throws.
std::string render_script(std::string_view source,
                          const std::vector<std::pair<std::string, ScriptValue>>& values);

// A script compiled into the program, by its file name in bridge/js/.
std::string_view bridge_script(std::string_view file_name);

// The IPC script: the page half of the transport, made once at start.
std::string render_ipc_script(const std::string& invoke_key, const std::string& os_name);

// Wrapped as (function () { ... })(); so its names stay its own.
std::string wrap_in_function(std::string_view script);

struct PageScriptInputs {
  std::string ipc_script;
  std::string window_label;
  std::string webview_label;
  std::string os_name;
  std::string scheme_base_template;  // "{protocol}" stands for the scheme's name
  bool freeze_prototype = false;
  nlohmann::json pattern = {{"pattern", "brownfield"}};
  std::vector<std::string> plugin_scripts;      // in plugin order, unwrapped
  std::vector<std::string> global_api_scripts;
  std::vector<std::string> webview_scripts;
};

// The page's event delivery function and listener table, by their global names.
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

// The page API script that defines window.__SHELL__.
std::string global_api_script();

// The list after the web view layer's own window.ipc script: bridge root,
// IPC script, metadata, core bundle, plugin scripts, global-API scripts,
// the web view's own scripts.
std::vector<std::string> page_scripts(const PageScriptInputs& inputs);

}  // namespace halvo::bridge
