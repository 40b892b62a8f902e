// SPDX-License-Identifier: Apache-2.0
// The version the program names: --version and the about dialog say the same one.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "shell/command_line.h"

namespace {

// The text of the about dialog's static that starts with "Version ", as UTF-8.
std::string about_version_text() {
  for (const dialog_template& d : dialog_resources()) {
    if (d.id != DIALOG_ABOUT) continue;
    for (size_t i = 0; i < d.control_count; i++) {
      std::u16string text = d.controls[i].text;
      if (text.starts_with(u"Version ")) return std::string(text.begin(), text.end());
    }
  }
  return "";
}

TEST(Version, AboutDialogSaysWhatVersionOptionSays) {
  std::string printed = program_version_text();  // "Orvin RD 1.2\n"
  ASSERT_TRUE(printed.starts_with("Orvin RD ") && printed.ends_with("\n")) << printed;
  std::string number = printed.substr(9, printed.size() - 10);
  EXPECT_TRUE(std::regex_match(number, std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?"))) << number;
  EXPECT_EQ(about_version_text(), "Version " + number);
}

}  // namespace
