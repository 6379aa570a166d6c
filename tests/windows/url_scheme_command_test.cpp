// The texts of the URL scheme's registration, and which registered
// commands count as this program's: those are left alone at start, any
// other is written again.
#include <gtest/gtest.h>

#include <string>

#include "shell/win32/url_scheme_command.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr wchar_t kProgram[] = L"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe";

TEST(UrlSchemeCommand, QuotesTheProgramAndTheLink) {
  EXPECT_EQ(scheme_open_command(kProgram),
            L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe\" \"%1\"");
  EXPECT_EQ(scheme_icon(kProgram), L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe\",0");
}

TEST(UrlSchemeCommand, WhatItWritesOpensTheProgram) {
  EXPECT_TRUE(scheme_command_opens(scheme_open_command(kProgram), kProgram));
}

TEST(UrlSchemeCommand, OnlyTheSameProgramInTheSameFormCounts) {
  struct Case {
    const wchar_t* command;
    bool opens;
  };
  const Case cases[] = {
      // The same file, its letters in another case (non-ASCII ones too).
      {L"\"c:\\users\\J\u00d6RG\\APPS\\halvo connect\\HALVO-CONNECT.EXE\" \"%1\"", true},
      // Another copy, another program, the same name elsewhere.
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect 2\\halvo-connect.exe\" \"%1\"", false},
      {L"\"C:\\elsewhere\\other.exe\" \"%1\"", false},
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe.bak\" \"%1\"", false},
      // Not the form the program writes: the link unquoted, missing, or
      // with more arguments; the path unquoted or cut short.
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe\" %1", false},
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe\"", false},
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe\" \"%1\" --hidden", false},
      {L"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe \"%1\"", false},
      {L"\"C:\\Users\\J\u00f6rg\\Apps\\Halvo Connect\\halvo-connect.exe \"%1\"", false},
      {L"\"\" \"%1\"", false},
      {L"\"", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scheme_command_opens(c.command, kProgram), c.opens) << c.command;
  }
  EXPECT_FALSE(scheme_command_opens(L"\"\" \"%1\"", L""));
}

}  // namespace
}  // namespace halvo::shell::win32
