// The application core's operation tables, one function per rules file.
#pragma once

namespace tolvar {

void registerEngineInfoOps();
void registerPreferenceOps();
void registerStateDocumentOps();
void registerStoreOps();
void registerDocumentTextOps();
void registerStoreStreamOps();
void registerEngineMemoryOps();

namespace shell {
void registerShellAppearanceOps();
void registerShellNavigationOps();
void registerShellServicesOps();
void registerShellToastsOps();
}  // namespace shell

// All of the above.
void registerCoreOps();

}  // namespace tolvar
