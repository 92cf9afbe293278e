#pragma once

class QObject;

namespace tb {

// SIGTERM and SIGINT, handled from the first line of main. Until the event
// loop can take them (`deliverTo`), a signal ends the process at once: a
// start-up that hangs (a session bus that never answers) still ends. Then a
// signal becomes an orderly quit on the main thread, which ends the children
// and closes the database; a second signal, while that quit is under way or
// when the main thread does not get to it, ends the process at once.
namespace TerminationSignal {

void install();
// From now on a signal quits the event loop of the application object.
void deliverTo(QObject* context);
// Whether a signal has asked for the quit, even before the event loop has
// taken it.
bool requested();

} // namespace TerminationSignal
} // namespace tb
