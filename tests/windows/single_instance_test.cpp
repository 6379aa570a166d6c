// The single instance's message window: a later start's arguments arrive
// whole and in order, and whatever else another program sends it (another
// tag, lengths past the end, more than a command line can hold, the
// hand-over's own message posted from outside) hands nothing over wrongly
// and breaks nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/single_instance.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

using Arguments = std::vector<std::string>;

constexpr ULONG_PTR kArgumentsTag = 0x4856'4152;

// An identifier of this test process alone.
std::string unique_identifier(const char* name) {
  return std::string("com.tarn.halvo-connect.test.") + name + "." + std::to_string(GetCurrentProcessId());
}

HWND instance_window(const std::string& identifier) {
  auto name = L"HalvoConnectInstance:" + win32::to_wide_lossy(identifier);
  return FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
}

// Runs what the thread's queue holds, as the program's message loop would.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::string length_prefixed(std::uint32_t length, const std::string& bytes) {
  std::string packed;
  for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<char>((length >> shift) & 0xff));
  return packed + bytes;
}

LRESULT send_copy(HWND window, ULONG_PTR tag, const std::string& bytes, DWORD claimed_size) {
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = claimed_size;
  data.lpData = const_cast<char*>(bytes.data());
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

class SingleInstance : public ::testing::Test {
 protected:
  void claim_primary(const char* name) {
    identifier_ = unique_identifier(name);
    auto role = claim_single_instance(identifier_, {"first"}, [this](Arguments arguments) {
      handed_.push_back(std::move(arguments));
    });
    ASSERT_TRUE(role.ok()) << role.error();
    ASSERT_EQ(*role, InstanceRole::Primary);
    window_ = instance_window(identifier_);
    ASSERT_NE(window_, nullptr);
  }

  std::string identifier_;
  HWND window_ = nullptr;
  std::vector<Arguments> handed_;
};

TEST_F(SingleInstance, ALaterStartHandsItsArgumentsOverWholeAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(claim_primary("handover"));
  const Arguments first = {"halvo-demo://open?x=1", "two words \"quoted\"", "\xc3\xa9t\xc3\xa9", ""};
  const Arguments second = {std::string("nul\0inside", 10)};
  auto role = claim_single_instance(identifier_, first, [](Arguments) { ADD_FAILURE() << "not the instance"; });
  ASSERT_TRUE(role.ok()) << role.error();
  EXPECT_EQ(*role, InstanceRole::HandedOver);
  role = claim_single_instance(identifier_, second, [](Arguments) { ADD_FAILURE() << "not the instance"; });
  ASSERT_TRUE(role.ok()) << role.error();
  EXPECT_EQ(*role, InstanceRole::HandedOver);
  // Answered at once; handed on from the message loop.
  EXPECT_TRUE(handed_.empty());
  pump();
  EXPECT_EQ(handed_, (std::vector<Arguments>{first, second}));
}

TEST_F(SingleInstance, WhatOtherProgramsSendHandsNothingOverWrongly) {
  ASSERT_NO_FATAL_FAILURE(claim_primary("hostile"));
  const std::string valid = length_prefixed(3, "abc");
  struct Case {
    const char* what;
    ULONG_PTR tag;
    std::string bytes;
    DWORD claimed_size;
    LRESULT answer;
  };
  const Case cases[] = {
      {"another tag", kArgumentsTag + 1, valid, static_cast<DWORD>(valid.size()), FALSE},
      {"more than a command line can hold", kArgumentsTag, valid, 4 * 1024 * 1024 + 1, FALSE},
      {"nothing", kArgumentsTag, "", 0, TRUE},
      {"a length past the end", kArgumentsTag, length_prefixed(1000, "abc"), 7, TRUE},
      {"a length of 4 GiB", kArgumentsTag, valid + length_prefixed(0xffffffff, "x"), 12, TRUE},
      {"a length cut short", kArgumentsTag, valid + std::string("\x01\x00", 2), 9, TRUE},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    // Room for what the size claims: across processes the system copies
    // that many bytes.
    bytes.resize(std::max<std::size_t>(bytes.size(), c.claimed_size));
    EXPECT_EQ(send_copy(window_, c.tag, bytes, c.claimed_size), c.answer) << c.what;
  }
  // The hand-over's own message, posted by another program with a value of
  // its own, finds nothing waiting.
  PostMessageW(window_, WM_APP + 1, 0x1234, 0x5678);
  pump();
  EXPECT_EQ(handed_, (std::vector<Arguments>{{}, {}, {"abc"}, {"abc"}}));
}

}  // namespace
}  // namespace halvo::shell
