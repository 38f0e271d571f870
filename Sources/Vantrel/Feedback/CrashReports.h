// Our own crash reports: Linux keeps none that a program can count on, so the application writes one when
// it dies of a fatal signal, in the form that Diagnostics::latestCrash() reads.
#pragma once

#include <QString>

namespace vantrel::CrashReports {

// $XDG_STATE_HOME/Halvorin/DiagnosticReports, with ~/.local/state when the variable is unset or relative.
QString folder();

// Creates the folder (owner only) and installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
// Call once at start-up; later calls change nothing. False when the folder cannot be made.
// The handler writes Halvorin-<UTC time>-<pid>.ips (owner only): a header line with the time and version,
// then a body with the signal and up to 40 frames as image offsets. It allocates nothing, then lets the
// process die of the same signal.
bool install(const QString& folder = folder());

} // namespace vantrel::CrashReports
