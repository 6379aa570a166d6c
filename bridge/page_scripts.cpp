/*
 * Builds the JavaScript a page gets ahead of its own scripts. Sources are found by file name in an
 * embedded table, their __RENDER_ tokens are replaced by JSON literals or code, and page_scripts
 * puts the results in a fixed order. It takes the IPC script ready made from its inputs instead of
 * rendering it. A missing source or a token without a value throws std::logic_error.
 */
#include "bridge/page_scripts.hpp"

#include <stdexcept>

#include "base/invoke.hpp"
#include "shell/embedded_file.hpp"

namespace halvo::embedded {
extern const std::span<const halvo::EmbeddedFile> bridge_scripts;
}

namespace halvo::bridge {

std::string render_script(std::string_view source,
                          const std::vector<std::pair<std::string, ScriptValue>>& values) {
  constexpr std::string_view kOpen = "__RENDER_";
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (true) {
    auto start = source.find(kOpen, pos);
    if (start == std::string_view::npos) break;
    // The name runs to the next double underscore, so it may hold single ones:
    // "__RENDER_OS_NAME__" gives "OS_NAME".
    auto end = source.find("__", start + kOpen.size());
    if (end == std::string_view::npos) throw std::logic_error("unterminated script token");
    std::string_view name = source.substr(start + kOpen.size(), end - start - kOpen.size());
    const ScriptValue* value = nullptr;
    // There is no break, so the last of several equal keys wins.
    for (const auto& [key, v] : values) {
      if (key == name) value = &v;
    }
    if (!value) throw std::logic_error("no value for script token " + std::string(name));
    out.append(source.substr(pos, start - pos));
    out.append(value->text);
    // The search goes on in the source after the token. Inserted text is not scanned, so a value
    // that contains "__RENDER_" stays as it is.
    pos = end + 2;
  }
  out.append(source.substr(pos));
  return out;
}

std::string_view bridge_script(std::string_view file_name) {
  for (const auto& file : embedded::bridge_scripts) {
    std::string_view path = file.path;
    // A slash must stand before the name: "core.js" matches "js/core.js" but neither "js/score.js"
    // nor a bare "core.js".
    if (path.size() > file_name.size() && path.ends_with(file_name) &&
        path[path.size() - file_name.size() - 1] == '/') {
      return file.text();
    }
  }
  throw std::logic_error("no page script named " + std::string(file_name));
}

std::string render_ipc_script(const std::string& invoke_key, const std::string& os_name) {
  std::string processor(bridge_script("process_ipc_message.js"));
  while (!processor.empty() && (processor.back() == '\n' || processor.back() == ' ')) processor.pop_back();
  return render_script(bridge_script("ipc.js"),
                       {{"OS_NAME", nlohmann::json(os_name)},
                        {"FETCH_CHANNEL_DATA_COMMAND", nlohmann::json(kChannelFetchCommand)},
                        {"INVOKE_KEY", nlohmann::json(invoke_key)},
                        {"PROCESS_IPC_MESSAGE", ScriptValue::code(processor)}});
}

std::string wrap_in_function(std::string_view script) {
  std::string out = "(function () {\n";
  out.append(script);
  // The line break before the brace keeps a script that ends in a // comment from commenting out
  // the closing text.
  out.append("\n})();\n");
  return out;
}

std::vector<std::string> page_scripts(const PageScriptInputs& in) {
  std::vector<std::string> list;
  list.emplace_back(bridge_script("bridge_root.js"));
  list.push_back(in.ipc_script);
  list.push_back(render_script(bridge_script("metadata.js"),
                               {{"WINDOW_LABEL", nlohmann::json(in.window_label)},
                                {"WEBVIEW_LABEL", nlohmann::json(in.webview_label)}}));

  // These parts share one function scope, so a name declared at the top of one can be used by the
  // others but does not become a global.
  std::string core;
  if (in.freeze_prototype) core += bridge_script("freeze_prototype.js");
  core += render_script(bridge_script("pattern.js"), {{"PATTERN", ScriptValue(in.pattern)}});
  core += render_script(bridge_script("ipc_pattern.js"), {{"ISOLATION_ORIGIN", nlohmann::json("")}});
  core += render_script(bridge_script("core.js"), {{"OS_NAME", nlohmann::json(in.os_name)},
                                {"SCHEME_BASE_TEMPLATE", nlohmann::json(in.scheme_base_template)}});
  core += render_script(bridge_script("event_init.js"),
                        {{"LISTENERS_FUNCTION", nlohmann::json(kListenersFunction)},
                         {"LISTENERS_OBJECT", nlohmann::json(kListenersObject)}});
  list.push_back(wrap_in_function(core));

  for (const auto& script : in.plugin_scripts) list.push_back(wrap_in_function(script));
  // These go in as given, so their top-level declarations are global unless they wrap themselves.
  for (const auto& script : in.global_api_scripts) list.push_back(script);
  for (const auto& script : in.webview_scripts) list.push_back(script);
  return list;
}

std::string global_api_script() { return std::string(bridge_script("page_api.js")); }

}  // namespace halvo::bridge
