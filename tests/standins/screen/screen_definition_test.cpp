// Screen files: parsing, name checks, and the delivered screen set.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "screen_definition.h"

namespace vistra {
namespace {

TEST(ScreenDefinition, ParsesTitleTextAndButtons) {
  // Mixes CRLF and LF line ends, blanks around the title, a bare "text" and an empty line, so one
  // input covers the tolerated layouts.
  const char* text =
      "# comment\r\n"
      "title  Reset  \n"
      "text first line\n"
      "text\n"
      "\n"
      "button F2 RESET Reset the master password\n"
      "button F8 EXIT\n";
  ScreenDefinition screen;
  std::string error;
  ASSERT_TRUE(ParseScreen(text, screen, error)) << error;
  EXPECT_EQ(screen.title, L"Reset");
  // The bare "text" adds an empty screen line, while the empty line in the file adds nothing.
  EXPECT_EQ(screen.lines, (std::vector<std::wstring>{L"first line", L""}));
  ASSERT_EQ(screen.buttons.size(), 2u);
  EXPECT_EQ(screen.buttons[0].key, 2);
  EXPECT_EQ(screen.buttons[0].inputName, L"RESET");
  EXPECT_EQ(screen.buttons[0].label, L"Reset the master password");
  EXPECT_EQ(screen.buttons[1].label, L"");
  // Compares addresses: the lookup returns the element inside buttons, not a copy, so the pointer
  // is good only while the screen lives and its buttons stay unchanged.
  EXPECT_EQ(screen.ButtonOnKey(8), &screen.buttons[1]);
  EXPECT_EQ(screen.ButtonOnKey(1), nullptr);
  EXPECT_EQ(screen.ButtonNamed(L"EXIT"), &screen.buttons[1]);
  EXPECT_EQ(screen.ButtonNamed(L"exit"), nullptr);
}

TEST(ScreenDefinition, RejectsMalformedLinesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"text ok\nblink on\n", "line 2: unknown directive 'blink'"},
      {"button F9 YES\n", "line 1: button key must be F1..F8, not 'F9'"},
      {"button f1 YES\n", "line 1: button key must be F1..F8, not 'f1'"},
      {"button F1\n", "line 1: button needs an input name"},
      {"button F1 YES\n\nbutton F1 NO\n", "line 3: key F1 already has a button"},
  };
  for (const auto& c : cases) {
    ScreenDefinition screen;
    std::string error;
    EXPECT_FALSE(ParseScreen(c.text, screen, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The two long names pin the length limit: 64 characters pass, 65 do not.
TEST(ScreenDefinition, PlainNamesKeepFileNamesInsideTheSet) {
  struct Case {
    std::wstring name;
    bool plain;
  } cases[] = {
      {L"100", true},         {L"Lumo_2-b", true},   {L"", false},
      {L"..", false},         {L"../100", false},    {L"a\\b", false},
      {L"1 0", false},        {L"100\n", false},     {std::wstring(64, L'1'), true},
      {std::wstring(65, L'1'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainName(c.name), c.plain) << std::string(c.name.begin(), c.name.end());
}

TEST(ScreenDefinition, KeyNamesRoundTrip) {
  for (int key = 1; key <= 8; ++key) EXPECT_EQ(KeyNumber(KeyName(key)), key);
  // Zero means "not a key". "F10" makes sure that a valid first digit does not hide a second one.
  for (const wchar_t* bad : {L"F0", L"F9", L"f2", L"F", L"F10", L""}) EXPECT_EQ(KeyNumber(bad), 0) << bad;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller still gets a screen, possibly an empty one.
ScreenDefinition LoadDelivered(const std::string& number) {
  std::ifstream in(std::string(ATM_SOURCE_DIR) + "/config/screens/Lumo/" + number + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  ScreenDefinition screen;
  std::string error;
  EXPECT_TRUE(in.is_open()) << number;
  EXPECT_TRUE(ParseScreen(text.str(), screen, error)) << number << ": " << error;
  return screen;
}

// The reset utility waits for these exact input names on screens 100 and 200;
// 300 and 400 must offer nothing.
TEST(ScreenDefinition, DeliveredSetOffersWhatTheResetUtilityWaitsFor) {
  // Both screens are kept in named variables because the button pointers below point into them.
  ScreenDefinition offer = LoadDelivered("100");
  ScreenDefinition confirm = LoadDelivered("200");
  const Button* reset = offer.ButtonNamed(L"RESET");
  const Button* yes = confirm.ButtonNamed(L"YES");
  // Fatal, since reset and yes are dereferenced further down.
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(offer.ButtonNamed(L"EXIT"), nullptr);
  ASSERT_NE(yes, nullptr);
  ASSERT_NE(confirm.ButtonNamed(L"NO"), nullptr);
  // Pressing the same key twice must not confirm a reset.
  EXPECT_NE(reset->key, yes->key);
  // A missing file would also give no buttons, but the checks in LoadDelivered fail the test in
  // that case.
  EXPECT_TRUE(LoadDelivered("300").buttons.empty());
  EXPECT_TRUE(LoadDelivered("400").buttons.empty());
}

}  // namespace
}  // namespace vistra
