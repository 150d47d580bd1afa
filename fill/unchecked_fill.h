#pragma once

#include "fill/fill.h"

namespace brimfill {

// A test seam for the fuzz target only: FillContainers without the safety check, so that the
// rewrite of files the check refuses can be driven on a file system in memory. Never for a
// player's save: it may rewrite a file whose items it cannot read and so lose them.
FillAccount FillContainersUnchecked(const FillOptions& options, const TCatalogue& catalogue,
                                    FileSystem& fs);

}  // namespace brimfill
