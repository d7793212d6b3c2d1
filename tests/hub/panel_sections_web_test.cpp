// The hub's table of panel sections and the page's section modules name the
// same sections: each module in web/sections/ is named after the section it
// exports, the page's registry imports every module, and the hub's table has
// a module for each of its sections and none more. A section the hub sends
// without a module would be reported on the page as unknown; a module
// without a section would never be shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "panel/panel_sections.h"

namespace atmhub::panel {
namespace {

const std::filesystem::path kWebFolder = std::filesystem::path(ATM_SOURCE_DIR) / "hub" / "web";

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file names (without ".js") of the section modules.
std::set<std::string> ModuleFiles() {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kWebFolder / "sections")) {
    if (entry.path().extension() == ".js") files.insert(entry.path().stem().string());
  }
  return files;
}

// The name a module exports (export const name = 'reader';), "" when none.
std::string ExportedName(const std::string& source) {
  static const std::regex exported(R"(export\s+const\s+name\s*=\s*(['"])([^'"]*)\1)");
  std::smatch match;
  return std::regex_search(source, match, exported) ? match[2].str() : "";
}

TEST(PanelSectionModules, OneModulePerSectionOfTheHub) {
  std::set<std::string> exported;
  for (const std::string& file : ModuleFiles()) {
    const std::string name = ExportedName(ReadText(kWebFolder / "sections" / (file + ".js")));
    EXPECT_EQ(name, file) << "sections/" << file << ".js exports the name \"" << name << "\"";
    exported.insert(name);
  }
  const std::vector<std::string> names = SectionNames();
  EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end()));
}

TEST(PanelSectionModules, ThePageRegistersEveryModule) {
  const std::string registry = ReadText(kWebFolder / "machine.js");
  static const std::regex imported(R"(from\s+['"]\./sections/([^'"/]+)\.js['"])");
  std::set<std::string> files;
  for (auto it = std::sregex_iterator(registry.begin(), registry.end(), imported); it != std::sregex_iterator(); ++it) {
    files.insert((*it)[1].str());
  }
  EXPECT_EQ(files, ModuleFiles());
}

}  // namespace
}  // namespace atmhub::panel
