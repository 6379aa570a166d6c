#pragma once
// A web view without an engine, for driving the transport's handlers
// directly: it records the scripts it is asked to evaluate and which
// document they were meant for.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace halvo::testing_support {

class FakeWebView final : public shell::WebView {
 public:
  explicit FakeWebView(std::string label = "main", std::string url = "https://app.halvo.test/")
      : label_(std::move(label)), url_(std::move(url)) {}

  const std::string& label() const override { return label_; }
  std::string url() const override { return url_; }
  void navigate(const std::string& url) override { url_ = url; }
  void show_error_page(const std::string& html, const std::string& failed_url) override {
    error_pages.emplace_back(html, failed_url);
    url_ = failed_url;
  }
  shell::DocumentId document() const override { return document_; }
  void evaluate_script(std::string script) override { evaluate_script_in_document(document_, std::move(script)); }
  void evaluate_script_in_document(shell::DocumentId document, std::string script) override {
    std::lock_guard lock(mutex_);
    if (document == document_) scripts.push_back(std::move(script));
  }

  shell::PhysicalPosition position() const override { return {}; }
  shell::PhysicalSize size() const override { return {}; }
  bool devtools_enabled() const override { return false; }
  void toggle_devtools() override {}

  // A new document commits; scripts for earlier ones are dropped from now on.
  void commit() { ++document_; }

  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> error_pages;

 private:
  std::mutex mutex_;
  std::string label_;
  std::string url_;
  shell::DocumentId document_ = 1;
};

}  // namespace halvo::testing_support
