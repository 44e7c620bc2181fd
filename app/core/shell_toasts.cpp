/*
 * Decides how a notification is presented and hands the decision out as JSON under the op name
 * "toastPlan", which is registered once registerShellToastsOps has run. toastPlan normalises the
 * kind first, and the lifetime, icon, arrival and live setting follow from that normalised kind.
 * Nothing is remembered between calls: the caller passes in the kind now visible.
 */
#include "core/shell_toasts.hpp"

#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar::shell {
namespace {

constexpr int kLifetimeMs = 4000;
constexpr int kLifetimeWithActionMs = 6000;
constexpr int kFadeMs = 140;
// Time allowed beyond the fade before it is taken as finished (a fade whose
// end event never fires must not hold the queue).
constexpr int kFadeGraceMs = 50;

}  // namespace

std::string toastKind(std::string_view kind) {
  if (kind == "success" || kind == "error") return std::string(kind);
  return "info";
}

std::string toastArrival(std::string_view visible, std::string_view kind) {
  if (visible.empty()) return "show";
  // Both sides are normalised, so an unknown visible kind counts as "info" and is replaced.
  if (toastKind(visible) == "error" && toastKind(kind) != "error") return "queue";
  return "replace";
}

Json toastPlan(const Json& args) {
  const std::string kind = toastKind(args.get("kind").stringOr("info"));
  const Json& visible = args.get("visible");
  const bool hasAction = args.get("hasAction").boolOr(false);
  Json lifetime = nullptr;
  if (kind != "error") lifetime = hasAction ? kLifetimeWithActionMs : kLifetimeMs;
  Json icon = nullptr;
  if (kind == "success") icon = "tick";
  if (kind == "error") icon = "alert";
  return Json::obj({
      {"kind", kind},
      {"arrival", toastArrival(visible.isString() ? visible.asString() : "", kind)},
      {"lifetimeMs", lifetime},
      {"icon", icon},
      {"live", kind == "error" ? "assertive" : "polite"},
      {"fadeMs", kFadeMs},
      {"fadeGraceMs", kFadeGraceMs},
      {"dismissLabel", "Dismiss notification"},
  });
}

void registerShellToastsOps() {
  static const OpRow ops[] = {
      {"toastPlan", [](const Json& a) { return toastPlan(a); }},
  };
  registerOps(ops);
}

}  // namespace tolvar::shell
