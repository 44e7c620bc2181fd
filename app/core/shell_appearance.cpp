/*
 * Turns stored appearance texts into the settings in force and lists the styles and accents to
 * choose from, both out of constant tables. The style is settled first, because the glow's default
 * and its storage key depend on it. Storage is never touched here: changes are only described in
 * the answer, for the caller to carry out.
 */
#include "core/shell_appearance.hpp"

#include <array>
#include <string>

#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar::shell {
namespace {

struct Style {
  const char* id;
  const char* label;
  const char* description;
  bool ambient;  // the glow's default for this style
};

// The fallback id tolvar and the ids mappedOldStyle answers must stay in this table, because
// readAppearance uses the entry findStyle returns without a null test.
constexpr std::array<Style, 3> kStyles{{
    {"tolvar", "Tolvar", "The month in a sentence, plain rows, lime marks", false},
    {"default", "Modern", "Panels and a dark balance band", true},
    {"minimal", "Ledger", "Serif, ruled, reads like a statement", false},
}};

struct Accent {
  const char* id;
  const char* label;
  int hue;
};

// readAppearance repeats cobalt and its hue 267 as the fallback, so a change to that row has to be
// made there too.
constexpr std::array<Accent, 7> kAccents{{
    {"cobalt", "Cobalt", 267},
    {"blue", "Blue", 250},
    {"teal", "Teal", 195},
    {"green", "Green", 150},
    {"amber", "Amber", 75},
    {"coral", "Coral", 30},
    {"violet", "Violet", 300},
}};
constexpr const char* kBrandSwatch = "#142AA8";

const Style* findStyle(std::string_view id) {
  for (const auto& s : kStyles)
    if (id == s.id) return &s;
  return nullptr;
}

// Styles of earlier versions and the style each became.
const char* mappedOldStyle(std::string_view id) {
  if (id == "glass" || id == "neo" || id == "clay") return "default";
  if (id == "graphical") return "tolvar";
  return nullptr;
}

Json choices(const Json&) {
  JsonArray styles, accents;
  for (const auto& s : kStyles)
    styles.push_back(Json::obj({{"id", s.id}, {"label", s.label}, {"description", s.description}}));
  for (const auto& a : kAccents) {
    Json accent = Json::obj({{"id", a.id}, {"label", a.label}, {"hue", a.hue}});
    if (std::string_view(a.id) == "cobalt") accent = accent.with("swatch", kBrandSwatch);
    accents.push_back(accent);
  }
  return Json::obj({{"styles", Json::array(std::move(styles))}, {"accents", Json::array(std::move(accents))}});
}

}  // namespace

std::optional<int> accentHue(std::string_view stored) {
  for (const auto& a : kAccents)
    if (stored == a.id) return a.hue;
  // Three to five characters leave one to three digits after the prefix, so the number built below
  // stays under 1000 and cannot overflow. h:1234 is refused here, h:360 by the range test.
  if (stored.size() < 3 || stored.size() > 5 || stored.substr(0, 2) != "h:") return std::nullopt;
  int hue = 0;
  for (char c : stored.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    hue = hue * 10 + (c - '0');
  }
  if (hue > 359) return std::nullopt;
  return hue;
}

Json readAppearance(const Json& stored) {
  JsonMembers writes;
  JsonArray removes;

  const std::string theme = stored.get("theme").stringOr("") == "dark" ? "dark" : "light";

  std::string style = "tolvar";
  const Json& rawStyle = stored.get("style");
  const Json& glass = stored.get("glass");
  // A current style wins, then an old name, then the glass flag. Only the last two write the style
  // back; an unknown name without the flag gives tolvar and stays stored as it is.
  if (rawStyle.isString() && findStyle(rawStyle.asString())) {
    style = rawStyle.asString();
  } else if (rawStyle.isString() && mappedOldStyle(rawStyle.asString())) {
    style = mappedOldStyle(rawStyle.asString());
    writes.emplace_back("tolvar_style", style);
  } else if (glass.isString() && glass.asString() == "1") {
    style = "default";
    writes.emplace_back("tolvar_style", style);
  }
  // The flag goes whatever its value, even when a stored style outranked it.
  if (!glass.isNull()) removes.emplace_back("tolvar_glass");

  std::string accent = "cobalt";
  int hue = 267;
  const std::string rawAccent = stored.get("accent").stringOr("");
  if (auto h = accentHue(rawAccent)) {
    accent = rawAccent;
    hue = *h;
  }

  const Style* s = findStyle(style);
  // The glow is looked up under the resolved style, so a stored glass reads the entry for default.
  // Texts other than 1 and 0 leave the style's own default.
  const std::string rawAmbient = stored.get("ambient").get(style).stringOr("");
  const bool ambient = rawAmbient == "1" ? true : rawAmbient == "0" ? false : s->ambient;

  return Json::obj({
      {"theme", theme},
      {"style", style},
      {"accent", accent},
      {"hue", hue},
      {"ambient", ambient},
      {"ambientKey", "tolvar_ambient_" + style},
      {"writes", Json::object(std::move(writes))},
      {"removes", Json::array(std::move(removes))},
  });
}

void registerShellAppearanceOps() {
  static const OpRow ops[] = {
      {"appearanceRead", [](const Json& a) { return readAppearance(a); }},
      {"appearanceChoices", choices},
      {"appearanceAccentHue", [](const Json& a) {
        auto hue = accentHue(optArg(a, "accent").stringOr(""));
        return hue ? Json(*hue) : Json(nullptr);
      }},
      {"appearanceAmbientKey", [](const Json& a) {
        return Json("tolvar_ambient_" + argString(a, "style"));
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar::shell
