// kestrova-decode --forward URL with capture files: the satellite's frames
// of captures received offline, posted with their own times to telemetry
// servers (live/forwarding.h; --listen forwards as frames arrive).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "apps/forwardoptions.h"
#include "live/forwarding.h"

namespace kestrova {

// The run's forwarding as the options and conf.ini say, its start said on
// standard error; nullptr after saying why, `status` set.
std::unique_ptr<ForwardRun> StartForwarding(const ForwardOptions& options, const QString& station,
                                            const QString& recording, int& status);

// Waits for what the run's forwarders still hold (see ForwardRun::Finish)
// and says per URL what became of its frames; false when anything was not sent.
bool FinishForwarding(ForwardRun& run);

// Forwards the satellite's frames of capture files (timed by their metadata
// records); returns the exit status.
int RunForwardFiles(const ForwardOptions& options, const QString& station, const QStringList& files);

}  // namespace kestrova
