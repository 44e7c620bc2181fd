// Operations that describe the engine itself.
#include "core/ops.hpp"

namespace tolvar {
namespace {

const OpRegistrar listOps("listOperations", [](const Json&) {
  JsonArray names;
  for (auto& n : opNames()) names.emplace_back(n);
  return Json::array(std::move(names));
});

const OpRegistrar echo("echo", [](const Json& args) { return args.get("value"); });

}  // namespace
}  // namespace tolvar
