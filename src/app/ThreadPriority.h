#pragma once

namespace mediaconv::app {

// Priority of a worker thread: the encoder's tasks and the HTTP transfers.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The platform value of a priority (-15, -2, -1, 0, 1, 2, 15).
int PlatformPriority(TThreadPriority priority);
// The Linux nice value a priority runs at; a nice value that is none of the
// table's reads as tpNormal.
int NiceValue(TThreadPriority priority);
TThreadPriority PriorityFromNice(int nice);

// Gives the thread with kernel id tid the priority's nice value. Raising it
// needs privileges: without them the thread stays where it is and the call
// returns false.
bool SetThreadPriority(int tid, TThreadPriority priority);
// The priority the thread with kernel id tid runs at; fallback when it cannot
// be read (the thread has ended).
TThreadPriority ThreadPriorityOf(int tid, TThreadPriority fallback);

}  // namespace mediaconv::app
