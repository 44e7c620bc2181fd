// The import subsystem's operation tables, one function per rules file.
#pragma once

namespace tolvar {

void registerCsvReadOps();
void registerOverlapOps();
void registerImportPreviewOps();

// All of the above.
void registerImportOps();

}  // namespace tolvar
