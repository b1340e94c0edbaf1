#include "files/TMappedWindow.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

// The windows mapped now, for the SIGBUS handler to find: a slot is taken
// (MbrIntTaken) before its range is published and its range withdrawn
// before the window is unmapped; the handler reads only these atomics and
// calls only mmap and sigaction.
struct TLive {
    std::atomic<int> MbrIntTaken{0};
    std::atomic<std::uintptr_t> MbrLngBegin{0};
    std::atomic<std::uintptr_t> MbrLngEnd{0};
    std::atomic<bool> MbrBolCut{false};
};

TLive gLive[TMappedWindow::kWindows];
struct sigaction gBefore;
std::once_flag gInstalled;
bool gGuarded = false;
std::uintptr_t gPage = 4096;

void OnBus(int signal, siginfo_t* info, void* context) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (TLive& live : gLive) {
        const std::uintptr_t begin = live.MbrLngBegin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= live.MbrLngEnd.load(std::memory_order_acquire)) continue;
        // A page of the window gone with the end of its file: zeros in its
        // place, and the read goes on.
        void* page = reinterpret_cast<void*>(at & ~(gPage - 1));
        if (::mmap(page, gPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            live.MbrBolCut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a window's: the handler that was there before, or the default
    // action once the faulting access is made again.
    if ((gBefore.sa_flags & SA_SIGINFO) && gBefore.sa_sigaction) {
        gBefore.sa_sigaction(signal, info, context);
        return;
    }
    if (!(gBefore.sa_flags & SA_SIGINFO) && gBefore.sa_handler != SIG_DFL && gBefore.sa_handler != SIG_IGN) {
        gBefore.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void Install() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPage = static_cast<std::uintptr_t>(page);
    struct sigaction action = {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    gGuarded = ::sigaction(SIGBUS, &action, &gBefore) == 0;
}

}  // namespace

size_t TMappedWindow::PageSize() {
    std::call_once(gInstalled, Install);
    return static_cast<size_t>(gPage);
}

TMappedWindow::~TMappedWindow() { Unmap(); }

bool TMappedWindow::Map(int fd, unsigned long long offset, size_t length) {
    // A window mapped already keeps its slot for the next one, so that a
    // reader going on through its file never finds every slot taken.
    Drop();
    std::call_once(gInstalled, Install);
    if (!gGuarded || length == 0) {
        Unmap();
        return false;
    }
    for (int slot = 0; MbrIntSlot < 0 && slot < kWindows; ++slot) {
        int free = 0;
        if (gLive[slot].MbrIntTaken.compare_exchange_strong(free, 1)) MbrIntSlot = slot;
    }
    if (MbrIntSlot < 0) return false;
    // Populated at once: one call maps every page, instead of a fault for
    // each.
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(offset));
    if (data == MAP_FAILED) {
        Unmap();
        return false;
    }
    TLive& live = gLive[MbrIntSlot];
    live.MbrBolCut.store(false, std::memory_order_relaxed);
    live.MbrLngEnd.store(reinterpret_cast<std::uintptr_t>(data) + length, std::memory_order_release);
    live.MbrLngBegin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
    MbrPtrData = static_cast<char*>(data);
    MbrLngSize = length;
    return true;
}

// Withdraws the window from the handler and unmaps it, keeping its slot.
void TMappedWindow::Drop() {
    if (MbrIntSlot < 0 || !MbrPtrData) return;
    TLive& live = gLive[MbrIntSlot];
    live.MbrLngBegin.store(0, std::memory_order_release);
    live.MbrLngEnd.store(0, std::memory_order_release);
    MbrBolCut = MbrBolCut || live.MbrBolCut.load(std::memory_order_acquire);
    live.MbrBolCut.store(false, std::memory_order_relaxed);
    ::munmap(MbrPtrData, MbrLngSize);
    MbrPtrData = nullptr;
    MbrLngSize = 0;
}

void TMappedWindow::Unmap() {
    Drop();
    if (MbrIntSlot < 0) return;
    gLive[MbrIntSlot].MbrIntTaken.store(0, std::memory_order_release);
    MbrIntSlot = -1;
}

bool TMappedWindow::Cut() const {
    return MbrBolCut || (MbrIntSlot >= 0 && gLive[MbrIntSlot].MbrBolCut.load(std::memory_order_acquire));
}

void TMappedWindow::Reset() {
    MbrBolCut = false;
    if (MbrIntSlot >= 0) gLive[MbrIntSlot].MbrBolCut.store(false, std::memory_order_release);
}
