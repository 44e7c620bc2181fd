/*
 * Answers which section to show, what a key press does and which labels and badges the shell
 * displays. The ordered table kSections feeds the side bar, the label lookup and the cycling, so
 * one edit there changes all three. No state is kept between calls: the caller passes the current
 * section, modifiers and counts each time and acts on the JSON it gets back.
 */
#include "core/shell_navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar::shell {
namespace {

struct Section {
  const char* id;
  const char* label;
};

// Side-bar order; the keyboard's section switching walks this list.
constexpr std::array<Section, 8> kSections{{
    {"dashboard", "Overview"},
    {"transactions", "Transactions"},
    {"insights", "Insights"},
    {"receipts", "Receipts"},
    {"investments", "Investments"},
    {"loans", "Loans"},
    {"budgets", "Budget caps"},
    {"reports", "Tax"},
}};
// This and kSettings stay out of kSections, so cycling never lands on them although resolveSection
// accepts both.
constexpr Section kInbox{"inbox", "Inbox"};
constexpr Section kSettings{"settings", "Settings"};

// The phone layout's bottom bar (Overview in the centre) and its "More" panel.
constexpr std::array<const char*, 5> kTabBar{"transactions", "receipts", "dashboard", "budgets", "settings"};
// Together with kTabBar this names each section, and inbox, settings and unassigned, exactly once.
// A new section needs a place in one of the two lists to appear in the phone layout, and each id
// needs a label in labelOf.
constexpr std::array<const char*, 6> kMorePanel{"unassigned", "inbox", "insights", "investments", "loans", "reports"};

// Null means the id is unknown; resolveSection relies on that as its membership test.
const char* labelOf(std::string_view id) {
  for (const auto& s : kSections)
    if (id == s.id) return s.label;
  if (id == kInbox.id) return kInbox.label;
  if (id == kSettings.id) return kSettings.label;
  if (id == "unassigned") return "Unassigned";
  return nullptr;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters where char is signed: std::tolower is undefined for negative values other
  // than EOF.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The key's name in lower case. WebKitGTK names Shift+Tab "Unidentified" (X
// reports it as a separate key, ISO_Left_Tab); the physical key's code then
// says which key it was.
std::string keyName(const Json& e) {
  const std::string key = e.get("key").stringOr("");
  // A usable key name wins over the code, which describes only the physical position and can
  // differ from the letter on another keyboard layout.
  if (!key.empty() && key != "Unidentified") return lower(key);
  const std::string code = e.get("code").stringOr("");
  if (code == "Tab") return "tab";
  if (code == "Enter" || code == "NumpadEnter") return "enter";
  // KeyZ gives z. Searching backwards from position 0 tests just the start of the text.
  if (code.size() == 4 && code.rfind("Key", 0) == 0) return lower(code.substr(3));
  return "";
}

Json entry(const char* id) {
  return Json::obj({{"id", id}, {"label", labelOf(id)}});
}

Json sectionsModel(const Json& args) {
  JsonArray sections;
  for (const auto& s : kSections) sections.push_back(Json::obj({{"id", s.id}, {"label", s.label}}));
  JsonArray tabs, more;
  for (auto id : kTabBar) tabs.push_back(entry(id));
  for (auto id : kMorePanel) more.push_back(entry(id));
  // A missing version, or one that is not a string, gives the label vdev.
  const Json& version = optArg(args, "version");
  return Json::obj({
      {"productName", "Tolvar"},
      {"sections", Json::array(std::move(sections))},
      {"unassigned", entry("unassigned")},
      {"inbox", Json::obj({{"id", kInbox.id}, {"label", kInbox.label}})},
      {"settings", Json::obj({{"id", kSettings.id}, {"label", kSettings.label}})},
      {"versionLabel", "v" + (version.isString() ? version.asString() : std::string("dev"))},
      {"versionTitle", "Release notes"},
      {"tabBar", Json::array(std::move(tabs))},
      {"morePanel", Json::array(std::move(more))},
      {"sidebarLabel", "Sections"},
      {"tabBarLabel", "Sections"},
      {"moreTitle", "More"},
      {"closeMoreLabel", "Close"},
      {"opening", "Opening Tolvar…"},
      {"loading", "Loading…"},
  });
}

// Badges and switch labels: counts come from the inbox and reminders; the
// texts are composed here so the shell only places them.
Json chromeTexts(const Json& args) {
  const bool dark = optArg(args, "theme").stringOr("light") == "dark";
  // Missing counts read as 0, and a count of 0 leaves its badge null instead of showing a zero.
  const double moreCount = optArg(args, "moreCount").numberOr(0);
  const double remindersDue = optArg(args, "remindersDue").numberOr(0);
  const double unread = optArg(args, "inboxUnread").numberOr(0);
  const Json& update = optArg(args, "updateVersion");
  std::string more = "More";
  if (moreCount > 0) more = "More, " + jsNumberToString(moreCount) + " to look at";
  Json reminders = nullptr;
  if (remindersDue > 0)
    reminders = Json::obj({{"count", jsNumberToString(remindersDue)},
                           {"title", jsNumberToString(remindersDue) +
                                         (remindersDue == 1 ? " reminder due" : " reminders due")}});
  Json inbox = nullptr;
  if (unread > 0) inbox = Json::obj({{"count", jsNumberToString(unread)}, {"title", jsNumberToString(unread) + " unread"}});
  Json updateDot = nullptr;
  if (update.isString() && !update.asString().empty())
    updateDot = Json::obj({{"title", "Update " + update.asString() + " available"}});
  return Json::obj({
      {"moreHandle", more},
      {"themeSwitch", Json::obj({{"on", dark}, {"title", dark ? "Switch to light mode" : "Switch to dark mode"}})},
      {"themeSwitchLight", "LIGHT"},
      {"themeSwitchDark", "DARK"},
      {"themeMenuLabel", dark ? "Light mode" : "Dark mode"},
      {"remindersBadge", reminders},
      {"inboxBadge", inbox},
      {"updateDot", updateDot},
  });
}

}  // namespace

std::string resolveSection(std::string_view id) {
  if (id == "unassigned") return "dashboard";  // a button, not a section
  return labelOf(id) ? std::string(id) : std::string("dashboard");
}

// Only the sign of step counts, so a step of 3 still moves one place.
std::string cycleSection(std::string_view current, int step) {
  const int n = static_cast<int>(kSections.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (current == kSections[i].id) at = i;
  // A zero step stays on the current section, or gives the first one when the current id is not in
  // the list.
  if (step == 0) return at >= 0 ? kSections[at].id : kSections[0].id;
  // Without this case a backward step from settings would start at -1 and reach index 6, budgets,
  // instead of the last section.
  if (at < 0) return step > 0 ? kSections.front().id : kSections.back().id;
  // The remainder of a negative number is negative in C++, hence the added n: back from index 0
  // gives -1, plus 8 is 7, reports.
  return kSections[((at + (step > 0 ? 1 : -1)) % n + n) % n].id;
}

// The rules run from top to bottom and the first that applies answers, so their order decides what
// still works inside a text field.
Json shortcutFor(const Json& e) {
  const Json none = Json::obj({{"action", nullptr}});
  if (e.get("blocked").boolOr(false)) return none;
  const std::string key = keyName(e);
  const bool ctrl = e.get("ctrlKey").boolOr(false);
  const bool meta = e.get("metaKey").boolOr(false);
  const bool shift = e.get("shiftKey").boolOr(false);
  const bool alt = e.get("altKey").boolOr(false);
  const bool mac = e.get("mac").boolOr(false);
  const bool editable = e.get("editable").boolOr(false);
  const std::string section = e.get("section").stringOr("");

  // Section switching uses Control on every platform.
  if (key == "tab" && ctrl && !alt && !meta) {
    const int step = shift ? -1 : 1;
    return Json::obj({{"action", shift ? "previousSection" : "nextSection"}, {"section", cycleSection(section, step)}});
  }
  // Exactly one of Control and Command may be held. On a Mac, Control+Z therefore does nothing,
  // and elsewhere neither does Control+Z with the Meta key down.
  const bool primary = mac ? meta : ctrl;
  const bool other = mac ? ctrl : meta;
  if (!primary || other || alt) return none;
  // Enter is settled before the test for text fields, so both of its actions work while the user
  // is typing.
  if (key == "enter") {
    if (shift) return Json::obj({{"action", "saveAndNew"}});
    if (section == "dashboard" || section == "transactions") return Json::obj({{"action", "newTransaction"}});
    return none;
  }
  // Text fields keep their own undo and redo.
  if (editable) return none;
  // keyName has already lowered the letter, so the capital Z that Shift produces matches too and
  // shift alone picks redo.
  if (key == "z") return Json::obj({{"action", shift ? "redo" : "undo"}});
  if (key == "y" && !shift) return Json::obj({{"action", "redo"}});
  return none;
}

// An iPhone or iPad counts as mac as well as mobile. The platform text can only make a device a
// mac; mobile is read from the user agent alone.
Json deviceKind(std::string_view platform, std::string_view userAgent) {
  const std::string p = lower(platform), ua = lower(userAgent);
  bool mac = false;
  for (auto word : {"mac", "iphone", "ipad", "ipod"})
    if (contains(p, word) || contains(ua, word)) mac = true;
  bool mobile = false;
  for (auto word : {"android", "iphone", "ipad", "ipod"})
    if (contains(ua, word)) mobile = true;
  return Json::obj({{"mac", mac}, {"mobile", mobile}});
}

void registerShellNavigationOps() {
  static const OpRow ops[] = {
      {"shellSections", sectionsModel},
      {"shellChrome", chromeTexts},
      {"shellResolveSection", [](const Json& a) {
        return Json(resolveSection(optArg(a, "section").stringOr("")));
      }},
      {"shellCycleSection", [](const Json& a) {
        // The conversion cuts the fraction off, so a step of 0.5 becomes 0 and does not move.
        return Json(cycleSection(optArg(a, "current").stringOr(""), static_cast<int>(argNumber(a, "step"))));
      }},
      {"shellShortcut", [](const Json& a) { return shortcutFor(a); }},
      {"shellDevice", [](const Json& a) {
        return deviceKind(optArg(a, "platform").stringOr(""), optArg(a, "userAgent").stringOr(""));
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar::shell
