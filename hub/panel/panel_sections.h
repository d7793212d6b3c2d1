#pragma once
// The parts of the simulated machine the browser panel shows, each read in
// full from the device root when it may have changed. Reading blocks (files,
// the terminal simulator's control socket), so it runs off the server's
// thread; any thread.
#include <bitset>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace atmhub::panel {

enum class Section { Terminal, Reader, Board, Screen, PinPad, Traces, Services, Cards, Count };
using Sections = std::bitset<static_cast<std::size_t>(Section::Count)>;

inline Sections Only(Section section) { return Sections().set(static_cast<std::size_t>(section)); }
inline Sections All() { return Sections().set(); }

// Each section is one entry of a table in panel_sections.cpp: its name, its
// reader and the files whose change refreshes it.

// The name the page knows the section by ("terminal", "reader", ...).
const char* SectionName(Section section);
// The names of every section, in the table's order.
std::vector<std::string> SectionNames();
// The section's content as the page shows it. The traces are not read here
// but followed by a TraceFollower.
nlohmann::json ReadSection(Section section);
// Which sections a change of `name` in root folder `folder` ("devices",
// "ATM/Trace", "xfs", "winmsg", "" for the root) touches.
Sections SectionsOf(const std::string& folder, const std::string& name);

// The last `count` lines of `text` (a final line without its break counts).
std::string LastLines(const std::string& text, std::size_t count);

}  // namespace atmhub::panel
