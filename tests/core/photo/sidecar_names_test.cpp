// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/photo/sidecar_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kalendo {
namespace {

const SidecarName* Find(const std::vector<SidecarName>& names, const std::string& json) {
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const SidecarName& name) { return name.json == json; });
  return found == names.end() ? nullptr : &*found;
}

// One row per naming rule of the export, each with a JSON name that real exports hold.
TEST(SidecarNames, GivesTheNameOfEachRuleOfTheExport) {
  const struct {
    const char* file;
    const char* json;
    const char* original;  // the item the JSON describes
    bool cut;
  } kCases[] = {
      {"IMG_1234.JPG", "IMG_1234.JPG.json", "IMG_1234.JPG", false},
      {"IMG_1234.JPG", "IMG_1234.JPG.supplemental-metadata.json", "IMG_1234.JPG", false},
      // The part before ".json" is cut to 46 characters, wherever that falls.
      {"Holiday_photo_20190705_001.jpg", "Holiday_photo_20190705_001.jpg.supplemental-me.json",
       "Holiday_photo_20190705_001.jpg", true},
      {"Holiday_photo_by_the_sea_2019_07_05a.jpg",
       "Holiday_photo_by_the_sea_2019_07_05a.jpg.suppl.json",
       "Holiday_photo_by_the_sea_2019_07_05a.jpg", true},
      {"Holiday_photo_by_the_sea_2019_07_05_abcd.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcd.jpg.s.json",
       "Holiday_photo_by_the_sea_2019_07_05_abcd.jpg", true},
      {"Holiday_photo_by_the_sea_2019_07_05_abcde.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcde.jpg..json",
       "Holiday_photo_by_the_sea_2019_07_05_abcde.jpg", true},
      {"Urlaub in Knaufspesch in der Schneifel (38).JPG",
       "Urlaub in Knaufspesch in der Schneifel (38).JP.json",
       "Urlaub in Knaufspesch in der Schneifel (38).JPG", true},
      {"PXL_20230809_203449253.LONG_EXPOSURE-02.ORIGINA.jpg",
       "PXL_20230809_203449253.LONG_EXPOSURE-02.ORIGIN.json",
       "PXL_20230809_203449253.LONG_EXPOSURE-02.ORIGINA.jpg", true},
      // Counted in UTF-16 units: ü, ß and ö are one each, though two bytes in UTF-8.
      {"\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg",
       "\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_S.json",
       "\u00dcberraschungsfeier_bei_Gro\u00dfmutter_in_L\u00f6rrach_Sommer.jpg", true},
      // An emoji beyond U+FFFF is two units (of 46: 22 such, and two of one unit).
      {"\U0001F600\U0001F603\U0001F604\U0001F601\U0001F606\U0001F605\U0001F602\U0001F923"
       "\U0001F972\u263A\uFE0F\U0001F60A\U0001F607\U0001F642\U0001F643\U0001F609\U0001F60C"
       "\U0001F60D\U0001F970\U0001F618\U0001F617\U0001F619\U0001F61A\U0001F60B\U0001F61B.jpg",
       "\U0001F600\U0001F603\U0001F604\U0001F601\U0001F606\U0001F605\U0001F602\U0001F923"
       "\U0001F972\u263A\uFE0F\U0001F60A\U0001F607\U0001F642\U0001F643\U0001F609\U0001F60C"
       "\U0001F60D\U0001F970\U0001F618\U0001F617\U0001F619\U0001F61A\U0001F60B.json",
       "\U0001F600\U0001F603\U0001F604\U0001F601\U0001F606\U0001F605\U0001F602\U0001F923"
       "\U0001F972\u263A\uFE0F\U0001F60A\U0001F607\U0001F642\U0001F643\U0001F609\U0001F60C"
       "\U0001F60D\U0001F970\U0001F618\U0001F617\U0001F619\U0001F61A\U0001F60B\U0001F61B.jpg",
       true},
      // The 46th unit would be the first half of the emoji: it is left out whole.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\U0001F600.jpg",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.json",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\U0001F600.jpg", true},
      // The counter moves from before the extension to after it, and after the cut.
      {"IMG(1).JPG", "IMG(1).JPG.json", "IMG(1).JPG", false},
      {"IMG(1).JPG", "IMG.JPG(1).json", "IMG.JPG", false},
      {"IMG(1).JPG", "IMG.JPG.supplemental-metadata(1).json", "IMG.JPG", false},
      {"Holiday_photo_20190705_001(2).jpg",
       "Holiday_photo_20190705_001.jpg.supplemental-me(2).json", "Holiday_photo_20190705_001.jpg",
       true},
      // An edited copy shares its original's JSON, in each language of the export.
      {"IMG_1234-edited.JPG", "IMG_1234.JPG.json", "IMG_1234.JPG", false},
      {"IMG_1234-bearbeitet.JPG", "IMG_1234.JPG.supplemental-metadata.json", "IMG_1234.JPG", false},
      {"IMG_1234-modifi\u00e9.JPG", "IMG_1234.JPG.json", "IMG_1234.JPG", false},
      {"IMG_1234-editado.jpg", "IMG_1234.jpg.json", "IMG_1234.jpg", false},
      {"IMG_1234-modificato.jpg", "IMG_1234.jpg.json", "IMG_1234.jpg", false},
      // A live photo's video shares its still's.
      {"IMG_1234.MP4", "IMG_1234.HEIC.json", "IMG_1234.HEIC", false},
      {"IMG_1234.MP4", "IMG_1234.JPG.supplemental-metadata.json", "IMG_1234.JPG", false},
      {"IMG_1234.mov", "IMG_1234.jpeg.json", "IMG_1234.jpeg", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.json);
    const std::vector<SidecarName> names = SidecarNamesOf(c.file);
    const SidecarName* name = Find(names, c.json);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->original, c.original);
    EXPECT_EQ(name->cut, c.cut);
  }
}

TEST(SidecarNames, GivesNoNameOfAnotherItem) {
  const struct {
    const char* file;
    const char* json;
  } kCases[] = {
      {"IMG_12345.JPG", "IMG_1234.JPG.json"},     {"IMG_1234.JPG", "IMG_1234.json"},
      {"IMG_1234.JPG", "IMG_1234.HEIC.json"},  // a still takes no video's JSON
      {"IMG_1234.HEIC", "IMG_1234.JPG.json"},     {"edited.JPG", ".JPG.json"},
      {"IMG(x).JPG", "IMG.JPG(x).json"},  // a counter is digits
      {"IMG_1234.JPG.json", "IMG_1234.JPG.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.json);
    EXPECT_EQ(Find(SidecarNamesOf(c.file), c.json), nullptr);
  }
}

TEST(SidecarNames, NoNameIsGivenTwice) {
  for (const char* file : {"IMG(1).JPG", "a.jpg", "IMG_1234-edited.MP4",
                           "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk(3).jpg"}) {
    SCOPED_TRACE(file);
    const std::vector<SidecarName> names = SidecarNamesOf(file);
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i].json, names[j].json);
    }
  }
}

TEST(SidecarNames, ATitleNamesTheFileItsItemOrTheFileCutShort) {
  const struct {
    const char* title;
    const char* file;
    bool names;
  } kCases[] = {
      {"Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg", true},
      // Two files whose names begin alike share the cut name: the title tells them apart.
      {"Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0002.jpg", false},
      // A long title whose file the export cut too.
      {"Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001_and_more.jpg",
       "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg", true},
      {"Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001_and_more.png",
       "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg", false},
      {"", "Holiday_photo_by_the_sea_2019_07_05_abcdefghijk_0001.jpg", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.title) + " for " + c.file);
    const SidecarName name{"Holiday_photo_by_the_sea_2019_07_05_abcdefghij.json", c.file, true};
    EXPECT_EQ(TitleNamesFile(c.title, c.file, name), c.names);
  }
}

TEST(SidecarNames, TellsAJsonFileInAnyLetterCase) {
  EXPECT_TRUE(IsJsonName("IMG_1234.JPG.json"));
  EXPECT_TRUE(IsJsonName("metadata.JSON"));
  EXPECT_FALSE(IsJsonName(".json"));
  EXPECT_FALSE(IsJsonName("IMG_1234.JPG"));
  EXPECT_FALSE(IsJsonName("json"));
}

}  // namespace
}  // namespace kalendo
