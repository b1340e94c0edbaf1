#include "driver/TSignalGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "driver/TProgressLine.h"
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

void* Watch(void*) {
    const sigset_t set = Watched();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == kStop) {
            if (gStopping) return nullptr;
            continue;
        }
        TTempFiles::RemoveAll();
        TProgressLine::ClearOnSignal();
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
    // The watcher needs next to no stack; a small one also keeps it startable
    // under a tight address-space limit. Should it not start, the signals
    // keep their usual effect.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(64) << 10);
    MbrBolRunning = pthread_create(&MbrThread, &attributes, Watch, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (!MbrBolRunning) pthread_sigmask(SIG_SETMASK, &MbrSetOld, nullptr);
}

TSignalGuard::~TSignalGuard() {
    if (!MbrBolRunning) return;
    gStopping = true;
    pthread_kill(MbrThread, kStop);
    pthread_join(MbrThread, nullptr);
    pthread_sigmask(SIG_SETMASK, &MbrSetOld, nullptr);
}
