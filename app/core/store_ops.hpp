// The state store as engine operations. The engine keeps one store for the
// session (one web view, or one tolvar-engine process); the shell loads it,
// applies changes to it by name and asks it for the patch of each change.
//
// Views change the document only through named changes (ChangeRow, in
// core/ops.hpp): a function from the current document and the change's named
// arguments to the next document. Records the change does not touch stay the
// identical objects, so only the touched ones are stamped and written.
#pragma once

#include <functional>
#include <string>

#include "core/json.hpp"
#include "core/state_store.hpp"

namespace tolvar {

// The session's store.
StateStore& sessionStore();
// Starts a new, empty session store (tests and the command-line tool).
void resetSessionStore();

// The text of the last patch storePreparePatch kept apart ({apart: true}),
// empty when none is kept; dropping it frees its memory.
std::string_view keptPatchText();
void dropKeptPatchText();

}  // namespace tolvar
