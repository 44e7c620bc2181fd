// Operations that describe the engine itself.
#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar {
namespace {

}  // namespace

void registerEngineInfoOps() {
  static const OpRow ops[] = {
      {"listOperations", [](const Json&) {
        JsonArray names;
        for (auto& n : opNames()) names.emplace_back(n);
        return Json::array(std::move(names));
      }},
      {"echo", [](const Json& args) { return args.get("value"); }},
  };
  registerOps(ops);
}

}  // namespace tolvar
