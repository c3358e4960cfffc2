// The decoding run of kestrova-decode without a window: capture files, or the
// frames of the mission archive, as one run into the outputs asked for.
#pragma once

#include <QStringList>

#include "apps/archivecmd.h"
#include "apps/options.h"

namespace kestrova {

// Decodes `inputs` (capture files), or with `archive` the archive's frames
// of its range, and writes `outputs`; with `archive`, `archive->passes` is
// the archive's pass list. Returns the exit status.
int RunDecode(const QStringList& inputs, const RunOutputs& outputs, const ArchiveCommandOptions* archive);

}  // namespace kestrova
