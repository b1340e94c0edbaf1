#ifndef KORVEL_DRIVER_TSIGNALGUARD_H
#define KORVEL_DRIVER_TSIGNALGUARD_H

#include <pthread.h>
#include <signal.h>

// While it lives, SIGINT, SIGTERM and SIGHUP end the process cleanly: every
// temporary file still listed in TTempFiles is removed, so that only outputs
// already committed (and so complete) are left, and the process then ends by
// the same signal, as if it had not been caught. The signals are blocked in
// the constructing thread and in every thread it starts afterwards, and a
// thread of the guard's own waits for them, so no cleanup ever runs inside a
// signal handler. The live progress line, if one is drawn, is cleared too.
// Make it before any other thread, in main.
class TSignalGuard {
public:
    TSignalGuard();
    ~TSignalGuard();

    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

private:
    sigset_t MbrSetOld;
    pthread_t MbrThread;
    bool MbrBolRunning = false;
};

#endif
