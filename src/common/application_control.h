// The request to end the program. A request never stops running code: it ends
// the main message loop at its next turn, also when made before the loop runs.
#pragma once

// A non-zero exit code says the program ends on a failure (scripts and the
// desktop tell it by the code); the first one given is kept.
void RequestTermination(int exitCode = 0);
bool TerminationRequested();
// Requests termination and lets pending events run once.
void TerminateApplication();
// Runs the main message loop; returns at once when termination was requested.
// Returns the exit code of the request.
int RunMessageLoop();
// Forgets an earlier request (tests run several start-ups in one process).
void ResetTerminationRequest();
