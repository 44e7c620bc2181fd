// The money rules as engine operations.
#include "planning/money.hpp"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {

// An absent, null, empty or unreadable argument becomes NaN instead of an error, and the function
// it goes to decides the answer: formatMoney gives the dash, formatPlainAmount an empty text,
// isRecordableAmount false.
double valueArg(const Json& args, std::string_view name = "value") {
  const auto v = moneyValue(optArg(args, name));
  return v ? *v : std::nan("");
}

// Stricter than valueArg: a bound that is present has to be a number, so "upper":"x" is an error,
// and the fallback stands in just for null or an absent argument.
double optNumber(const Json& args, std::string_view name, double fallback) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return fallback;
  return argNumber(args, name);
}

template <std::string (*Fn)(double)>
Json formatOp(const Json& args) {
  return Fn(valueArg(args));
}

}  // namespace

void registerMoneyOps() {
  static const OpRow ops[] = {
      {"formatMoney", formatOp<formatMoney>},
      {"formatMoneyWhole", formatOp<formatMoneyWhole>},
      {"formatWholeNumber", formatOp<formatWholeNumber>},
      {"formatCompactMoney", formatOp<formatCompactMoney>},
      {"formatCompactNumber", formatOp<formatCompactNumber>},
      {"formatPerHundred", formatOp<formatPerHundred>},
      {"formatChangePercent", formatOp<formatChangePercent>},
      {"formatPlainAmount", formatOp<formatPlainAmount>},
      {"formatSignedMoney", [](const Json& args) {
        MoneyFormat format = MoneyFormat::Money;
        const Json& f = optArg(args, "format");
        if (!f.isNull()) {
          // A format that is not a text and a text that names no MoneyFormat meet in the same
          // error. formatPerHundred is refused here, although it is an operation of its own.
          const auto named = f.isString() ? moneyFormatNamed(f.asString()) : std::nullopt;
          if (!named)
            throw ArgError(
                "argument format must be one of formatMoney, formatMoneyWhole, formatWholeNumber, formatCompactMoney, "
                "formatCompactNumber");
          format = *named;
        }
        return Json(formatSignedMoney(valueArg(args), optBool(args, "plus", false), format));
      }},
      {"formatShare", [](const Json& args) {
        const auto share = formatShare(valueArg(args, "part"), valueArg(args, "whole"));
        return share ? Json(*share) : Json();
      }},
      {"roundToCents", [](const Json& args) {
        // Read without valueArg because the answer is a number: with no readable value it must be
        // null, as roundToCents has no text to stand for a missing one.
        const auto v = moneyValue(optArg(args, "value"));
        return v ? Json(roundToCents(*v)) : Json();
      }},
      {"isWholeCents", [](const Json& args) { return Json(isWholeCents(valueArg(args))); }},
      {"isRecordableAmount", [](const Json& args) { return Json(isRecordableAmount(valueArg(args))); }},
      {"inBounds", [](const Json& args) {
        return Json(inBounds(valueArg(args), optNumber(args, "upper", MAX_AMOUNT), optNumber(args, "lower", 0)));
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar
