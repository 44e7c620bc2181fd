/*
 * Calls the core's registration functions one after another, so a program that runs
 * registerCoreOps needs none of them by name.
 */
#include "core/core_ops.hpp"

namespace tolvar {

void registerCoreOps() {
  registerEngineInfoOps();
  registerPreferenceOps();
  shell::registerShellAppearanceOps();
  shell::registerShellNavigationOps();
  shell::registerShellServicesOps();
  shell::registerShellToastsOps();
  registerStateDocumentOps();
  registerStoreOps();
  registerDocumentTextOps();
  registerStoreStreamOps();
  registerEngineMemoryOps();
}

}  // namespace tolvar
