// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/ascii.h"
#include "tests/test_support.h"

namespace kalendo {
namespace {

using Names = std::vector<std::string>;
using test_support::NamesIn;

// `names` sorted by NameList and by the comparator that owns the lists' order, and the twins that
// the sort finds against a count of each name's lower-case form.
void ExpectSortsAsTheComparator(Names names, std::mt19937& random) {
  std::shuffle(names.begin(), names.end(), random);
  NameList list;
  for (const std::string& name : names) list.Add(name);
  const std::vector<bool> twins = list.Sort();
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CaseInsensitiveLess(a, b); });
  EXPECT_EQ(NamesIn(list), names);
  std::map<std::string, int> lowered;
  for (const std::string& name : names) ++lowered[ToLowerAscii(name)];
  std::vector<bool> expected;
  for (const std::string& name : names) expected.push_back(lowered[ToLowerAscii(name)] > 1);
  EXPECT_EQ(twins, expected);
}

// Every way of writing `word` in upper and lower case.
Names CaseVariants(std::string_view word) {
  Names variants;
  for (unsigned bits = 0; bits < (1u << word.size()); ++bits) {
    std::string variant(word);
    for (std::size_t i = 0; i < variant.size(); ++i) {
      if ((bits >> i) & 1) variant[i] = UpperAscii(variant[i]);
    }
    variants.push_back(variant);
  }
  return variants;
}

// `count` names of up to `max_length` bytes drawn from `alphabet`.
Names RandomNames(std::mt19937& random, int count, std::size_t max_length,
                  std::string_view alphabet, std::string_view prefix = "") {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  Names names;
  for (int i = 0; i < count; ++i) {
    std::string name(prefix);
    for (std::size_t n = length(random); n > 0; --n) name += alphabet[letter(random)];
    names.push_back(name);
  }
  return names;
}

TEST(NameList, HoldsNamesInTheOrderAdded) {
  NameList list;
  EXPECT_TRUE(list.empty());
  for (std::string_view name : {"b", "", "caf\xE9", "b"}) list.Add(name);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "b");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[2], "caf\xE9");
  EXPECT_EQ(list[3], "b");
}

TEST(NameList, SortsAsCaseInsensitiveLessOnAdversarialNames) {
  // Around the letters: '@' and '[' border A to Z, '`' and '{' border a to z, and '_' lies between
  // the two ranges, so its place depends on which case names are lowered to.
  const std::string kBorders = "@AZ[_`az{.-0~";
  std::mt19937 random(20240101);
  const struct {
    const char* label;
    std::function<Names()> names;
  } kCases[] = {
      {"none", [] { return Names{}; }},
      {"one", [] { return Names{"A"}; }},
      {"the empty name and every single byte",
       [] {
         Names names = {""};
         for (int byte = 1; byte < 256; ++byte) names.emplace_back(1, static_cast<char>(byte));
         return names;
       }},
      {"every case of one word", [] { return CaseVariants("kalendos"); }},
      {"every case of a word longer than a key", [] { return CaseVariants("img_0001.j"); }},
      {"names that begin one another, in both cases",
       [] {
         Names names;
         const std::string word = "abcdefghijklmnopqrstuvwxyz";
         for (std::size_t n = 0; n <= word.size(); ++n) {
           names.push_back(word.substr(0, n));
           names.push_back(ToLowerAscii(word.substr(0, n)) + "_");
           std::string upper = word.substr(0, n);
           for (char& c : upper) c = UpperAscii(c);
           names.push_back(upper);
         }
         return names;
       }},
      {"a long shared prefix, ending at every length around a key",
       [&random] {
         Names names = RandomNames(random, 3000, 20, "aAbB_.0", "IMG_20240101_000001");
         for (std::size_t n = 0; n < 40; ++n) names.push_back(std::string(n, 'x'));
         for (std::size_t n = 0; n < 40; ++n) names.push_back(std::string(n, 'X'));
         return names;
       }},
      {"names that first differ at every byte up to three keys deep",
       [] {
         // Each name is one byte off a shared word, so that a run shares every byte before that
         // one; enough names differ at each byte for a run to be split rather than compared.
         Names names;
         const std::string word(48, 'm');
         for (std::size_t at = 0; at < word.size(); ++at) {
           for (const char byte : std::string_view("\0aAzZ_.~\x80", 9)) {
             std::string name = word;
             name[at] = byte;
             names.push_back(name);
             names.push_back(name.substr(0, at + 1));
             names.push_back(name + "Q");
             names.push_back(name.substr(0, at + 1) + "q");
           }
         }
         return names;
       }},
      {"a shared prefix of 250 bytes",
       [&random] { return RandomNames(random, 2000, 5, "aAzZ_", std::string(250, 'q')); }},
      {"letters against their borders", [&] { return RandomNames(random, 5000, 12, kBorders); }},
      {"bytes above 127",
       [&random] { return RandomNames(random, 3000, 10, "aA\x80\xC3\xA9\xC9\xE9\xFF"); }},
      {"mostly duplicates", [&random] { return RandomNames(random, 4000, 3, "aA"); }},
      {"held NULs",
       [&random] { return RandomNames(random, 3000, 18, std::string_view("a\0A_", 4)); }},
      {"camera names",
       [] {
         Names names;
         for (int i = 0; i < 3000; ++i) {
           const std::string number = std::to_string(1000000 + i * 7919 % 3000).substr(1);
           names.push_back("IMG_20240101_" + number + (i % 3 ? "_Holiday.JPG" : "_holiday.jpg"));
         }
         return names;
       }},
      {"camera names with twins only past their shared prefix, or one byte longer",
       [] {
         Names names;
         for (int i = 0; i < 3000; ++i) {
           const std::string name = "IMG_20240101_120000_" + std::to_string(100000 + i) + "_";
           names.push_back(name + "Holiday.JPG");
           if (i % 7 == 0) names.push_back(name + "HOLIDAY.jpg");
           if (i % 11 == 0) names.push_back(name + "Holiday.JPG~");
           if (i % 13 == 0) {
             // Latin-1's upper and lower C with cedilla: no twins, as only A to Z are lowered.
             names.push_back(name + "Holiday.JP\xC7");
             names.push_back(name + "holiday.jp\xE7");
           }
         }
         return names;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ExpectSortsAsTheComparator(c.names(), random);
  }
}

TEST(NameList, SortsAsCaseInsensitiveLessOnRandomNames) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> count(0, 3000);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::string all_bytes;
  for (int byte = 1; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string_view alphabet = round % 2 == 0 ? std::string_view("aAbB_zZ.") : all_bytes;
    ExpectSortsAsTheComparator(RandomNames(random, count(random), length(random), alphabet),
                               random);
  }
}

}  // namespace
}  // namespace kalendo
