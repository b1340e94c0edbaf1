#include "driver/TSignalGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "files/TTempFiles.h"

namespace {

// The guard's thread is told to stop with this signal, sent to it alone.
const int kStop = SIGUSR1;

std::atomic<bool> gStopping{false};

sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, kStop);
    return set;
}

void Watch() {
    const sigset_t set = Watched();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == kStop) {
            if (gStopping) return;
            continue;
        }
        TTempFiles::RemoveAll();
        // End by the signal itself: its default action, unblocked in this
        // thread, ends the whole process.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
        _exit(128 + signal);
    }
}

}  // namespace

TSignalGuard::TSignalGuard() {
    const sigset_t set = Watched();
    pthread_sigmask(SIG_BLOCK, &set, &MbrSetOld);
    gStopping = false;
    MbrThread = std::thread(Watch);
}

TSignalGuard::~TSignalGuard() {
    gStopping = true;
    pthread_kill(MbrThread.native_handle(), kStop);
    MbrThread.join();
    pthread_sigmask(SIG_SETMASK, &MbrSetOld, nullptr);
}
