// The shell's view models and rules, through the operation registry the
// web view calls.
#include <gtest/gtest.h>

#include <string>

#include "core/ops.hpp"
#include "core/shell_appearance.hpp"
#include "core/shell_navigation.hpp"
#include "core/shell_services.hpp"
#include "core/shell_toasts.hpp"

namespace tolvar {
namespace {

// Runs an operation by name on JSON text and returns its bare result, without the ok or error
// wrapper that call() puts around it. An ArgError reaches the test as an exception, which the
// save-file test relies on.
Json op(const char* name, const char* args) { return callOp(name, Json::parse(args)); }

TEST(ShellSections, SideBarOrderAndLabels) {
  Json m = op("shellSections", R"({"version":"0.9.0"})");
  // Folding ids and labels into one text makes a missing, extra or moved section fail a single
  // comparison. cycleSection walks the same table, so a new order has to be carried into the cycle
  // cases as well.
  std::string got;
  for (auto& s : m["sections"].items()) got += s["id"].asString() + "=" + s["label"].asString() + ";";
  EXPECT_EQ(got,
            "dashboard=Overview;transactions=Transactions;insights=Insights;receipts=Receipts;"
            "investments=Investments;loans=Loans;budgets=Budget caps;reports=Tax;");
  EXPECT_EQ(m["versionLabel"].asString(), "v0.9.0");
  EXPECT_EQ(m["productName"].asString(), "Tolvar");
  EXPECT_EQ(op("shellSections", "{}")["versionLabel"].asString(), "vdev");
  EXPECT_EQ(m["unassigned"]["label"].asString(), "Unassigned");
  // The two bars are compared by label, not by id, so this also shows that labelOf knows each id
  // they list, the unassigned button included.
  std::string tabs;
  for (auto& t : m["tabBar"].items()) tabs += t["label"].asString() + ";";
  EXPECT_EQ(tabs, "Transactions;Receipts;Overview;Budget caps;Settings;");
  std::string more;
  for (auto& t : m["morePanel"].items()) more += t["label"].asString() + ";";
  EXPECT_EQ(more, "Unassigned;Inbox;Insights;Investments;Loans;Tax;");
}

struct CycleCase {
  const char* current;
  int step;
  const char* expected;
};
class ShellCycle : public testing::TestWithParam<CycleCase> {};
TEST_P(ShellCycle, WrapsInSideBarOrder) {
  EXPECT_EQ(shell::cycleSection(GetParam().current, GetParam().step), GetParam().expected);
}
// The first cases wrap at both ends and step inside the list. Settings, inbox and the empty id are
// outside it, so where they would stand does not matter: forward gives dashboard and backward
// gives reports.
INSTANTIATE_TEST_SUITE_P(Table, ShellCycle,
                         testing::Values(CycleCase{"reports", 1, "dashboard"}, CycleCase{"dashboard", -1, "reports"},
                                         CycleCase{"dashboard", 1, "transactions"},
                                         CycleCase{"budgets", 1, "reports"}, CycleCase{"settings", -1, "reports"},
                                         CycleCase{"settings", 1, "dashboard"}, CycleCase{"inbox", 1, "dashboard"},
                                         CycleCase{"", -1, "reports"}));

// Inbox and settings must come back unchanged although the cycling list leaves them out; an empty
// id is treated like an unknown one.
TEST(ShellSections, UnknownIdsShowTheOverview) {
  EXPECT_EQ(shell::resolveSection("loans"), "loans");
  EXPECT_EQ(shell::resolveSection("settings"), "settings");
  EXPECT_EQ(shell::resolveSection("inbox"), "inbox");
  EXPECT_EQ(shell::resolveSection("nowhere"), "dashboard");
  EXPECT_EQ(shell::resolveSection(""), "dashboard");
}

struct ShortcutCase {
  // Becomes part of the test's name, so it must be unique within the table and use only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  const char* event;
  const char* action;  // "" for none
  // A null pointer leaves the answer's section unchecked; the rows that expect a section switch
  // give the id it should lead to.
  const char* section;
};
class ShellShortcut : public testing::TestWithParam<ShortcutCase> {};
TEST_P(ShellShortcut, FirstMatchWins) {
  Json r = shell::shortcutFor(Json::parse(GetParam().event));
  // No shortcut is a JSON null under action, not an empty text, so the empty expectation needs a
  // branch of its own.
  if (*GetParam().action == 0) {
    EXPECT_TRUE(r["action"].isNull()) << r.dump();
  } else {
    // The fallback text turns an unexpected null action into a plain mismatch against the expected
    // name, with the whole answer printed beside it.
    EXPECT_EQ(r["action"].stringOr("null"), GetParam().action) << r.dump();
  }
  if (GetParam().section) {
    EXPECT_EQ(r["section"].stringOr(""), GetParam().section);
  }
}
// Many rows come in pairs that pin the order of the rules. Control+Tab and Control+Enter still
// answer in a text field, where undo and redo do not, and blocked beats them all. Tab uses Control
// even on a Mac, whereas undo there needs Command. For unidentified keys, KeyZ stands in for z and
// F13 yields nothing, while a known key such as w is never overridden by its code.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellShortcut,
    testing::Values(
        ShortcutCase{"tab_wraps", R"({"key":"Tab","ctrlKey":true,"section":"reports"})", "nextSection", "dashboard"},
        ShortcutCase{"shift_tab_from_settings", R"({"key":"Tab","ctrlKey":true,"shiftKey":true,"section":"settings"})",
                     "previousSection", "reports"},
        ShortcutCase{"tab_on_mac_is_control", R"({"key":"Tab","ctrlKey":true,"mac":true,"section":"loans"})",
                     "nextSection", "budgets"},
        ShortcutCase{"tab_with_alt", R"({"key":"Tab","ctrlKey":true,"altKey":true,"section":"loans"})", "", nullptr},
        ShortcutCase{"tab_with_command", R"({"key":"Tab","ctrlKey":true,"metaKey":true,"section":"loans"})", "",
                     nullptr},
        ShortcutCase{"tab_in_text_field", R"({"key":"Tab","ctrlKey":true,"editable":true,"section":"loans"})",
                     "nextSection", "budgets"},
        ShortcutCase{"dialog_blocks_all", R"({"key":"Tab","ctrlKey":true,"blocked":true,"section":"loans"})", "",
                     nullptr},
        ShortcutCase{"dialog_blocks_undo", R"({"key":"z","ctrlKey":true,"blocked":true})", "", nullptr},
        ShortcutCase{"undo", R"({"key":"z","ctrlKey":true})", "undo", nullptr},
        ShortcutCase{"undo_in_text_field", R"({"key":"z","ctrlKey":true,"editable":true})", "", nullptr},
        ShortcutCase{"mac_undo_in_text_field", R"({"key":"z","metaKey":true,"mac":true,"editable":true})", "",
                     nullptr},
        ShortcutCase{"mac_undo", R"({"key":"z","metaKey":true,"mac":true})", "undo", nullptr},
        ShortcutCase{"mac_control_z_is_not_primary", R"({"key":"z","ctrlKey":true,"mac":true})", "", nullptr},
        ShortcutCase{"other_modifier_held", R"({"key":"z","ctrlKey":true,"metaKey":true})", "", nullptr},
        ShortcutCase{"alt_held", R"({"key":"z","ctrlKey":true,"altKey":true})", "", nullptr},
        ShortcutCase{"redo_shift_z", R"({"key":"Z","ctrlKey":true,"shiftKey":true})", "redo", nullptr},
        ShortcutCase{"redo_y", R"({"key":"y","ctrlKey":true})", "redo", nullptr},
        ShortcutCase{"redo_in_text_field", R"({"key":"y","ctrlKey":true,"editable":true})", "", nullptr},
        ShortcutCase{"new_on_overview", R"({"key":"Enter","ctrlKey":true,"section":"dashboard"})", "newTransaction",
                     nullptr},
        ShortcutCase{"new_in_text_field", R"({"key":"Enter","ctrlKey":true,"editable":true,"section":"transactions"})",
                     "newTransaction", nullptr},
        ShortcutCase{"new_elsewhere", R"({"key":"Enter","ctrlKey":true,"section":"loans"})", "", nullptr},
        ShortcutCase{"save_and_new", R"({"key":"Enter","ctrlKey":true,"shiftKey":true,"section":"loans"})",
                     "saveAndNew", nullptr},
        ShortcutCase{"plain_z", R"({"key":"z"})", "", nullptr},
        ShortcutCase{"webkitgtk_shift_tab",
                     R"({"key":"Unidentified","code":"Tab","ctrlKey":true,"shiftKey":true,"section":"settings"})",
                     "previousSection", "reports"},
        ShortcutCase{"unidentified_letter", R"({"key":"Unidentified","code":"KeyZ","ctrlKey":true})", "undo", nullptr},
        ShortcutCase{"code_ignored_when_key_known", R"({"key":"w","code":"KeyZ","ctrlKey":true})", "", nullptr},
        ShortcutCase{"unidentified_other", R"({"key":"Unidentified","code":"F13","ctrlKey":true})", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Either text alone can mark a Mac. The iPad is both mac and mobile, so the two answers do not
// exclude each other, and the Android phone is recognised by its user agent although its platform
// says only Linux.
TEST(ShellDevice, PrimaryModifierAndPhones) {
  EXPECT_TRUE(shell::deviceKind("MacIntel", "")["mac"].asBool());
  EXPECT_TRUE(shell::deviceKind("", "Mozilla/5.0 (iPad; CPU OS 17_0)")["mac"].asBool());
  EXPECT_TRUE(shell::deviceKind("", "Mozilla/5.0 (iPad; CPU OS 17_0)")["mobile"].asBool());
  EXPECT_FALSE(shell::deviceKind("Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)")["mac"].asBool());
  EXPECT_TRUE(shell::deviceKind("Linux armv8l", "Mozilla/5.0 (Linux; Android 14)")["mobile"].asBool());
  EXPECT_FALSE(shell::deviceKind("MacIntel", "Mozilla/5.0 (Macintosh)")["mobile"].asBool());
}

TEST(ShellChrome, BadgesAndSwitchTexts) {
  // With no counts given, each badge must be null, so that nothing is drawn instead of a zero.
  Json none = op("shellChrome", R"({"theme":"light"})");
  EXPECT_EQ(none["moreHandle"].asString(), "More");
  EXPECT_TRUE(none["remindersBadge"].isNull());
  EXPECT_TRUE(none["inboxBadge"].isNull());
  EXPECT_TRUE(none["updateDot"].isNull());
  // The switch and the menu name the theme a press leads to, not the one in force: light offers
  // dark here, and the dark case below offers light.
  EXPECT_EQ(none["themeSwitch"]["title"].asString(), "Switch to dark mode");
  EXPECT_EQ(none["themeMenuLabel"].asString(), "Dark mode");
  Json some = op("shellChrome", R"({"theme":"dark","moreCount":3,"remindersDue":1,"updateVersion":"1.2.0"})");
  EXPECT_EQ(some["moreHandle"].asString(), "More, 3 to look at");
  EXPECT_EQ(some["remindersBadge"]["title"].asString(), "1 reminder due");
  // One reminder above and four here cover the singular and the plural wording.
  EXPECT_EQ(op("shellChrome", R"({"remindersDue":4})")["remindersBadge"]["title"].asString(), "4 reminders due");
  EXPECT_EQ(some["updateDot"]["title"].asString(), "Update 1.2.0 available");
  EXPECT_EQ(some["themeSwitch"]["title"].asString(), "Switch to light mode");
  EXPECT_EQ(some["themeMenuLabel"].asString(), "Light mode");
}

struct AppearanceCase {
  const char* name;
  const char* stored;
  const char* expected;  // theme/style/accent/hue/ambient writes removes
};
class ShellAppearance : public testing::TestWithParam<AppearanceCase> {};
// Flattens the answer into one line, with glow or flat for the ambient value and JSON for writes
// and removes. Each row thereby checks the settings in force together with the storage changes,
// and an unwanted write fails it as surely as a wrong style.
TEST_P(ShellAppearance, ReadsStoredValues) {
  Json r = shell::readAppearance(Json::parse(GetParam().stored));
  std::string got = r["theme"].asString() + " " + r["style"].asString() + " " + r["accent"].asString() + " " +
                    jsNumberToString(r["hue"].asNumber()) + " " + (r["ambient"].asBool() ? "glow" : "flat") + " " +
                    r["writes"].dump() + " " + r["removes"].dump();
  EXPECT_EQ(got, GetParam().expected);
}
// With old_glass_flag no style is stored, so the flag picks default, whose glow is on; the style
// is written and the flag removed. A stored minimal outranks the flag, which is still removed. The
// ambient_off_for_modern row stores a glow for two styles, and only the 0 of the style in force
// counts. The hue rows test the edges: 0 and 359 pass, while 360, a fraction, a minus sign and a
// missing number all fall back to cobalt and 267.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellAppearance,
    testing::Values(
        AppearanceCase{"defaults", "{}", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"dark_teal", R"({"theme":"dark","accent":"teal","style":"minimal"})",
                       "dark minimal teal 195 flat {} []"},
        AppearanceCase{"odd_theme", R"({"theme":"sepia"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"graphical", R"({"style":"graphical"})",
                       R"(light tolvar cobalt 267 flat {"tolvar_style":"tolvar"} [])"},
        AppearanceCase{"glass", R"({"style":"glass"})", R"(light default cobalt 267 glow {"tolvar_style":"default"} [])"},
        AppearanceCase{"neo", R"({"style":"neo"})", R"(light default cobalt 267 glow {"tolvar_style":"default"} [])"},
        AppearanceCase{"clay", R"({"style":"clay"})", R"(light default cobalt 267 glow {"tolvar_style":"default"} [])"},
        AppearanceCase{"old_glass_flag", R"({"glass":"1"})",
                       R"(light default cobalt 267 glow {"tolvar_style":"default"} ["tolvar_glass"])"},
        AppearanceCase{"glass_flag_off", R"({"glass":"0"})", R"(light tolvar cobalt 267 flat {} ["tolvar_glass"])"},
        AppearanceCase{"stored_style_beats_flag", R"({"style":"minimal","glass":"1"})",
                       R"(light minimal cobalt 267 flat {} ["tolvar_glass"])"},
        AppearanceCase{"unknown_style", R"({"style":"fancy"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"ambient_off_for_modern", R"({"style":"default","ambient":{"default":"0","tolvar":"1"}})",
                       "light default cobalt 267 flat {} []"},
        AppearanceCase{"ambient_on_for_tolvar", R"({"ambient":{"tolvar":"1"}})", "light tolvar cobalt 267 glow {} []"},
        AppearanceCase{"custom_hue", R"({"accent":"h:12"})", "light tolvar h:12 12 flat {} []"},
        AppearanceCase{"hue_0", R"({"accent":"h:0"})", "light tolvar h:0 0 flat {} []"},
        AppearanceCase{"hue_359", R"({"accent":"h:359"})", "light tolvar h:359 359 flat {} []"},
        AppearanceCase{"hue_360", R"({"accent":"h:360"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"hue_fraction", R"({"accent":"h:12.5"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"hue_negative", R"({"accent":"h:-5"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"hue_empty", R"({"accent":"h:"})", "light tolvar cobalt 267 flat {} []"},
        AppearanceCase{"unknown_accent", R"({"accent":"mauve"})", "light tolvar cobalt 267 flat {} []"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellAppearance, ChoicesCarryLabelsAndDescriptions) {
  Json c = op("appearanceChoices", "{}");
  // ASSERT stops the test on a wrong count, so the lines below do not index entries that are not
  // there.
  ASSERT_EQ(c["styles"].size(), 3u);
  EXPECT_EQ(c["styles"][1]["label"].asString(), "Modern");
  EXPECT_EQ(c["styles"][2]["description"].asString(), "Serif, ruled, reads like a statement");
  // Cobalt is the first accent and the one that carries a swatch; violet, checked by its hue
  // below, is the last.
  EXPECT_EQ(c["accents"].items()[0]["swatch"].asString(), "#142AA8");
  ASSERT_EQ(c["accents"].size(), 7u);
  EXPECT_EQ(c["accents"][6]["hue"].asNumber(), 300);
}

struct ToastCase {
  const char* visible;  // nullptr: none shows
  const char* kind;
  bool action;
  const char* expected;  // kind arrival lifetime icon live
};
class ShellToast : public testing::TestWithParam<ToastCase> {};
TEST_P(ShellToast, Plan) {
  Json args = Json::obj({{"kind", GetParam().kind}, {"hasAction", GetParam().action}});
  // When no toast is showing, the argument is left out altogether instead of being passed as null.
  if (GetParam().visible) args = args.with("visible", GetParam().visible);
  Json p = shell::toastPlan(args);
  // Lifetime and icon are dumped as JSON because either can be null. That is why the expected
  // texts hold the bare word null for a missing icon and quotes around a present one.
  std::string got = p["kind"].asString() + " " + p["arrival"].asString() + " " + p["lifetimeMs"].dump() + " " +
                    p["icon"].dump() + " " + p["live"].asString();
  EXPECT_EQ(got, GetParam().expected);
}
// An error that is showing is replaced only by another error; info and success queue behind it,
// and in the other cases the newcomer replaces what shows. An action lengthens the lifetime from
// 4000 to 6000, but an error's stays null even with one. The kind warning is not known and is
// planned as info.
INSTANTIATE_TEST_SUITE_P(Table, ShellToast,
                         testing::Values(ToastCase{nullptr, "info", false, "info show 4000 null polite"},
                                         ToastCase{nullptr, "success", false, "success show 4000 \"tick\" polite"},
                                         ToastCase{nullptr, "success", true, "success show 6000 \"tick\" polite"},
                                         ToastCase{nullptr, "error", true, "error show null \"alert\" assertive"},
                                         ToastCase{nullptr, "warning", false, "info show 4000 null polite"},
                                         ToastCase{"info", "info", false, "info replace 4000 null polite"},
                                         ToastCase{"success", "error", false, "error replace null \"alert\" assertive"},
                                         ToastCase{"error", "error", false, "error replace null \"alert\" assertive"},
                                         ToastCase{"error", "info", false, "info queue 4000 null polite"},
                                         ToastCase{"error", "success", true, "success queue 6000 \"tick\" polite"}));

std::string logLine(const char* args) { return shell::errorLogLine(Json::parse(args)); }

// The exact texts pin the order of the keys as well as the fallbacks: a missing version gives dev,
// an empty or null message gives unknown, and a missing or null stack gives an empty text.
TEST(ShellErrorLog, EntryShapeAndCuts) {
  EXPECT_EQ(logLine(R"({"ts":"2026-01-02T03:04:05.000Z","source":"window.onerror","msg":"boom","stack":"at x"})"),
            R"({"ts":"2026-01-02T03:04:05.000Z","v":"dev","source":"window.onerror","msg":"boom","stack":"at x"})");
  EXPECT_EQ(logLine(R"({"ts":"t","v":"0.9.0","source":"unhandledrejection","msg":""})"),
            R"({"ts":"t","v":"0.9.0","source":"unhandledrejection","msg":"unknown","stack":""})");
  EXPECT_EQ(logLine(R"({"ts":"t","v":"0.9.0","source":"s","msg":null,"stack":null})"),
            R"({"ts":"t","v":"0.9.0","source":"s","msg":"unknown","stack":""})");
  // A message with quotes and a line break stays one line of JSON.
  std::string line = logLine(R"({"ts":"t","source":"s","msg":"a \"b\"\nc","stack":"x\n  at y"})");
  // The break has to be stored as an escape, so that one entry takes one line of the log; parsing
  // the line again shows that the message came through unchanged.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(Json::parse(line)["msg"].asString(), "a \"b\"\nc");

  // In plain ASCII a byte is also one UTF-16 unit, so size() can check both limits directly, each
  // with an input slightly too long.
  std::string longMsg(2500, 'm'), longStack(4100, 's');
  Json cut = Json::parse(shell::errorLogLine(Json::obj({{"ts", "t"}, {"source", "s"}, {"msg", longMsg}, {"stack", longStack}})));
  EXPECT_EQ(cut["msg"].asString().size(), 2000u);
  EXPECT_EQ(cut["stack"].asString().size(), 4000u);
}

TEST(ShellErrorLog, CutsCountJavaScriptCharacters) {
  // "é" is one UTF-16 unit in two bytes; an emoji is two units in four bytes.
  std::string accents;
  // This makes 2001 units in 4002 bytes. Cutting at 2000 units drops one character and leaves 4000
  // bytes, where a cut by bytes would leave 2000.
  for (int i = 0; i < 2001; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(shell::cutUtf16(accents, 2000).size(), 4000u);
  // Written as bytes, so that its length of four does not depend on the encoding of the source
  // file.
  const std::string emoji = "\xF0\x9F\x92\xB8";
  EXPECT_EQ(shell::cutUtf16("a" + emoji, 2), "a");  // never half a pair
  EXPECT_EQ(shell::cutUtf16("a" + emoji, 3), "a" + emoji);
  EXPECT_EQ(shell::cutUtf16("", 5), "");
}

struct LinkCase {
  const char* url;
  bool openable;
};
class ShellLink : public testing::TestWithParam<LinkCase> {};
TEST_P(ShellLink, HttpsAndMailtoOnly) { EXPECT_EQ(shell::isOpenableLink(GetParam().url), GetParam().openable) << GetParam().url; }
// The refused https rows each fail for a different reason: no host at all, user info with nothing
// behind it, a space inside the host, and a port above 65535. Spaces around an address and a tab
// within the scheme are accepted, because both are removed before the scheme is read, as a browser
// does. An address without a scheme is refused even when it starts with slashes.
INSTANTIATE_TEST_SUITE_P(Table, ShellLink,
                         testing::Values(LinkCase{"https://tolvar.app/help", true}, LinkCase{"HTTPS://Tolvar.app", true},
                                         LinkCase{"  https://tolvar.app  ", true}, LinkCase{"https://user@host:8443/x", true},
                                         LinkCase{"https://[::1]/", true}, LinkCase{"mailto:help@tolvar.app", true},
                                         LinkCase{"MailTo:help@tolvar.app", true}, LinkCase{"http://tolvar.app", false},
                                         LinkCase{"javascript:alert(1)", false}, LinkCase{"file:///etc/passwd", false},
                                         LinkCase{"tolvar://app/index.html", false}, LinkCase{"https://", false},
                                         LinkCase{"https://@/x", false}, LinkCase{"https://exa mple.com", false},
                                         LinkCase{"https://host:99999/", false}, LinkCase{"not a url", false},
                                         LinkCase{"", false}, LinkCase{"//tolvar.app", false},
                                         LinkCase{"ht\ttps://tolvar.app", true}));

// A refusal carries the bare reason and a toast that puts it behind a fixed opening.
// linkFailureText uses the same opening for a message from the caller, so both failures read
// alike.
TEST(ShellLink, RefusalTexts) {
  Json r = op("linkCheck", R"({"url":"http://example.com"})");
  EXPECT_FALSE(r["ok"].asBool());
  EXPECT_EQ(r["message"].asString(), "That link is not a secure web page, so it was not opened.");
  EXPECT_EQ(r["toast"].asString(), "Could not open the page: That link is not a secure web page, so it was not opened.");
  EXPECT_TRUE(op("linkCheck", R"({"url":"mailto:a@b.c"})")["ok"].asBool());
  EXPECT_EQ(op("linkFailureText", R"({"message":"no browser"})").asString(), "Could not open the page: no browser");
}

TEST(ShellCrash, LoadFailuresAndCrashes) {
  // The three wordings differ in capitals and in what follows them, an address or a full stop.
  // They match because the message is lowered and searched for a part, not compared whole.
  for (auto message : {"Failed to fetch dynamically imported module: http://127.0.0.1/chunks/a.js",
                       "error loading dynamically imported module", "Importing a module script failed."}) {
    Json s = callOp("crashScreen", Json::obj({{"message", message}}));
    EXPECT_EQ(s["heading"].asString(), "Couldn't load that screen") << message;
    EXPECT_EQ(s["button"].asString(), "Reload");
  }
  // The flag alone is enough, even though this message matches none of the known wordings.
  Json marked = op("crashScreen", R"({"message":"whatever","loadFailure":true})");
  EXPECT_EQ(marked["kind"].asString(), "load");
  Json crash = op("crashScreen", R"({"message":"x is undefined","stack":"at View","componentStack":"in Frame"})");
  EXPECT_EQ(crash["heading"].asString(), "Something went wrong");
  EXPECT_EQ(crash["button"].asString(), "Restart Tolvar");
  EXPECT_EQ(crash["text"].asString(),
            "Your data is safe. It's saved on every change. A crash report was written to the local error log "
            "(Settings \xE2\x86\x92 Report a problem).");
  // The script's stack comes first and the component trace follows on a new line.
  EXPECT_EQ(crash["logStack"].asString(), "at View\nin Frame");
  Json f = op("loadFailureScreen", R"({"error":"database is locked"})");
  EXPECT_EQ(f["heading"].asString(), "Tolvar could not be opened");
  EXPECT_EQ(f["error"].asString(), "database is locked");
}

TEST(ShellViewLoad, RetriesThenGivesUp) {
  const char* msg = "Failed to fetch dynamically imported module: http://127.0.0.1:5173/chunks/LoansView-X1.js";
  std::string delays;
  // One round more than there are delays, so that the refusal is reached. The give-up mark added
  // then proves that the plan itself ended the retries, not the loop's bound.
  for (int n = 1; n <= 4; ++n) {
    // The time is passed as a double because it is too large for a 32-bit int. It has to come back
    // in the address as plain digits, with no exponent or decimal point.
    Json plan = callOp("viewLoadRetry", Json::obj({{"failures", n}, {"message", msg}, {"now", 1700000000000.0}, {"counter", n}}));
    if (!plan["retry"].asBool()) {
      EXPECT_TRUE(plan["loadFailure"].asBool());
      delays += "give-up";
      break;
    }
    delays += jsNumberToString(plan["delayMs"].asNumber()) + ",";
    EXPECT_EQ(plan["address"].asString(),
              "http://127.0.0.1:5173/chunks/LoansView-X1.js?reimport=1700000000000-" + std::to_string(n));
  }
  EXPECT_EQ(delays, "300,1000,2500,give-up");
  // This wording names no module, so the plan carries a null address where the message above
  // supplied one.
  Json bare = op("viewLoadRetry", R"({"failures":1,"message":"Importing a module script failed."})");
  EXPECT_TRUE(bare["address"].isNull());
}

// Covers the four shapes an address can take: no query, where the parameter starts with a question
// mark; a query to keep, where it follows an ampersand; an earlier retry's parameter, which is
// replaced; and a fragment, which must stay last. In the fourth case v=2 survives, 4-1 becomes 5-2
// and #x closes the address.
TEST(ShellViewLoad, ReimportAddress) {
  EXPECT_EQ(shell::reimportAddress("tolvar://app/chunks/a.js", "5", "1"), "tolvar://app/chunks/a.js?reimport=5-1");
  EXPECT_EQ(shell::reimportAddress("http://h/a.js?v=2", "5", "1"), "http://h/a.js?v=2&reimport=5-1");
  EXPECT_EQ(shell::reimportAddress("http://h/a.js?reimport=4-1", "5", "2"), "http://h/a.js?reimport=5-2");
  EXPECT_EQ(shell::reimportAddress("http://h/a.js?v=2&reimport=4-1#x", "5", "2"), "http://h/a.js?v=2&reimport=5-2#x");
  // An address ends at a space, a control character or a quote, so a full stop that closes the
  // sentence is kept as part of it.
  EXPECT_EQ(shell::failedModuleAddress("error loading dynamically imported module: https://h/c.js."), "https://h/c.js.");
}

struct MimeCase {
  const char* file;
  const char* mime;
};
class ShellMime : public testing::TestWithParam<MimeCase> {};
TEST_P(ShellMime, ByLastExtension) { EXPECT_EQ(shell::mimeType(GetParam().file), GetParam().mime); }
// TAX.CSV shows that case is ignored, and the names with two dots that only the last extension
// counts. An unknown extension and a name without a dot share the general binary type.
INSTANTIATE_TEST_SUITE_P(Table, ShellMime,
                         testing::Values(MimeCase{"tax.csv", "text/csv"}, MimeCase{"TAX.CSV", "text/csv"},
                                         MimeCase{"tolvar-backup-2026-01-01.json", "application/json"},
                                         MimeCase{"a.html", "text/html"}, MimeCase{"notes.txt", "text/plain"},
                                         MimeCase{"report.pdf", "application/pdf"}, MimeCase{"pack.tar.zip", "application/zip"},
                                         MimeCase{"a.csv.gz", "application/octet-stream"},
                                         MimeCase{"README", "application/octet-stream"}));

TEST(ShellSaveFile, Answers) {
  EXPECT_EQ(op("saveFileAnswer", R"({"outcome":"saved","label":"Report"})").asString(), "Report saved to Downloads");
  // The note is appended exactly as given, so it brings its own leading space. The raw string
  // needs the delimiter j because the note ends in a bracket followed by a quote, which would
  // otherwise close the literal early.
  EXPECT_EQ(op("saveFileAnswer", R"j({"outcome":"saved","label":"Backup","note":" (keep it safe)"})j").asString(),
            "Backup saved to Downloads (keep it safe)");
  EXPECT_EQ(op("saveFileAnswer", R"({"outcome":"downloaded","label":"Report"})").asString(), "Report downloaded");
  // A shared file is answered with null, not with an empty text, so the caller can tell that there
  // is nothing to say.
  EXPECT_TRUE(op("saveFileAnswer", R"({"outcome":"shared","label":"Report"})").isNull());
  EXPECT_EQ(op("saveFileAnswer", R"({"outcome":"shareFailed","label":"Report","error":"no app"})").asString(),
            "Report was written, but nothing on this device offered to take it (no app)");
  // An outcome outside the four known ones must be reported as a bad argument and not turned into
  // a message.
  EXPECT_THROW(op("saveFileAnswer", R"({"outcome":"lost","label":"Report"})"), ArgError);
}

}  // namespace
}  // namespace tolvar
