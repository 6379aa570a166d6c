/*
 * Checks the Z85 codec, which turns every four bytes into five characters and back, and the random
 * invoke keys written in it. Fixed pairs pin down the digits, seeded random data covers the round
 * trip, and malformed input must give an empty result. The key test decodes with the same codec,
 * so a codec fault can show up there too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

using namespace std::string_literals;

#include "src/lib/invoke_key.hpp"
#include "src/lib/z85.hpp"

namespace halvo {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Fixed text catches an encoder and decoder that are wrong in the same way, which a round trip
// would miss.
TEST(Z85, EncodesThePublishedTestVector) {
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), std::vector<unsigned char>(std::begin(hello), std::end(hello)));
}

TEST(Z85, ExtremeGroupsUseFirstAndLastDigits) {
  const unsigned char zeros[4] = {0, 0, 0, 0};
  const unsigned char ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zeros), "00000");
  // The digits are 82, 23, 54, 12 and 0, most significant first.
  EXPECT_EQ(z85_encode(ones), "%nSc0");  // 2^32 - 1 in base 85
}

TEST(Z85, RoundTripsRandomData) {
  std::mt19937 rng(7);
  for (std::size_t size : {0u, 4u, 16u, 64u, 1024u}) {
    std::vector<unsigned char> data(size);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    auto text = z85_encode(data);
    // Size 0 must give an empty text, not a refusal.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), size / 4 * 5);
    EXPECT_EQ(z85_decode(*text), data) << "size " << size;
  }
}

TEST(Z85, RefusesMalformedInput) {
  const unsigned char three[3] = {1, 2, 3};
  EXPECT_FALSE(z85_encode(three));
  EXPECT_FALSE(z85_decode("Hello"s.substr(0, 4)));  // not a whole group
  EXPECT_FALSE(z85_decode("Hell\""));               // outside the alphabet
  EXPECT_FALSE(z85_decode("#####"));                // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyAlphabetCharactersAndFreshEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), 20u);
    EXPECT_TRUE(std::all_of(key->begin(), key->end(),
                            [](char c) { return kAlphabet.find(c) != std::string_view::npos; }))
        << *key;
    EXPECT_EQ(z85_decode(*key)->size(), kInvokeKeyBytes);
    keys.insert(*key);
  }
  // The set drops duplicates, so 50 entries mean no key repeated.
  EXPECT_EQ(keys.size(), 50u);
}

}  // namespace
}  // namespace halvo
