#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "files/TMappedWindow.h"
#include "tests/TestSupport.h"

using testsupport::TScratchDir;
using testsupport::WriteText;

// Whether the address sanitizer is built in (GCC tells by a macro, Clang by
// a feature).
#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_TEST_ASAN 1
#endif
#endif
#ifndef KORVEL_TEST_ASAN
#define KORVEL_TEST_ASAN 0
#endif

namespace {

struct TFd {
    int MbrIntFd;
    ~TFd() {
        if (MbrIntFd >= 0) ::close(MbrIntFd);
    }
};

// Four pages of text, each page filled with its own letter.
std::string FourPages() {
    const size_t page = TMappedWindow::PageSize();
    std::string text;
    for (char c : {'a', 'b', 'c', 'd'}) text += std::string(page, c);
    return text;
}

}  // namespace

TEST(TMappedWindow, MapsTheBytesOfAWindowAndReplacesItWithTheNext) {
    TScratchDir dir;
    WriteText(dir / "text", FourPages());
    TFd fd{::open((dir / "text").c_str(), O_RDONLY)};
    ASSERT_GE(fd.MbrIntFd, 0);
    const size_t page = TMappedWindow::PageSize();
    TMappedWindow window;
    ASSERT_TRUE(window.Map(fd.MbrIntFd, page, page + 10));
    ASSERT_EQ(window.Size(), page + 10);
    EXPECT_EQ(std::string(window.Data(), 3), "bbb");
    EXPECT_EQ(std::string(window.Data() + page, 10), std::string(10, 'c'));
    ASSERT_TRUE(window.Map(fd.MbrIntFd, 3 * page, page));
    EXPECT_EQ(std::string(window.Data(), 2), "dd");
    EXPECT_FALSE(window.Cut());
    // Nothing to map, or an offset off a page: refused, nothing mapped.
    EXPECT_FALSE(window.Map(fd.MbrIntFd, 0, 0));
    EXPECT_FALSE(window.Map(fd.MbrIntFd, 1, 10));
    EXPECT_EQ(window.Data(), nullptr);
}

TEST(TMappedWindow, AFileCutShortUnderAWindowReadsAsZerosInsteadOfKillingTheReader) {
    TScratchDir dir;
    WriteText(dir / "text", FourPages());
    TFd fd{::open((dir / "text").c_str(), O_RDWR)};
    ASSERT_GE(fd.MbrIntFd, 0);
    const size_t page = TMappedWindow::PageSize();
    TMappedWindow window;
    ASSERT_TRUE(window.Map(fd.MbrIntFd, 0, 4 * page));
    ASSERT_EQ(::ftruncate(fd.MbrIntFd, static_cast<off_t>(page + 10)), 0);
    const volatile char* data = window.Data();
    // Past the new end: pages gone read as zeros, and the window is cut.
    EXPECT_EQ(data[3 * page + 5], '\0');
    EXPECT_EQ(data[2 * page], '\0');
    EXPECT_EQ(data[0], 'a');
    EXPECT_TRUE(window.Cut());
    // The mark outlives the window, until Reset.
    ASSERT_TRUE(window.Map(fd.MbrIntFd, 0, page));
    EXPECT_TRUE(window.Cut());
    window.Reset();
    EXPECT_FALSE(window.Cut());
}

TEST(TMappedWindow, ASigbusOutsideEveryWindowStillEndsTheProcess) {
    // The handler that keeps cut windows alive is installed by the first
    // window; a fault anywhere else ends the process as it would have: by
    // the signal, or through the handler that was there before (the address
    // sanitizer's, which reports the fault and exits with its error status).
#if KORVEL_TEST_ASAN
    const auto Ended = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
    const char* const kEndedBy = "AddressSanitizer: BUS";
#else
    const auto Ended = ::testing::KilledBySignal(SIGBUS);
    const char* const kEndedBy = "";
#endif
    TScratchDir dir;
    WriteText(dir / "text", FourPages());
    EXPECT_EXIT(
        {
            const size_t page = TMappedWindow::PageSize();
            const int fd = ::open((dir / "text").c_str(), O_RDWR);
            TMappedWindow window;
            if (fd < 0 || !window.Map(fd, 0, page)) _exit(3);
            void* other = ::mmap(nullptr, 4 * page, PROT_READ, MAP_SHARED, fd, 0);
            if (other == MAP_FAILED || ::ftruncate(fd, static_cast<off_t>(page)) != 0) _exit(4);
            const volatile char* bytes = static_cast<const char*>(other);
            if (bytes[3 * page] == 'd') _exit(5);
            _exit(6);
        },
        Ended, kEndedBy);
}

TEST(TMappedWindow, RefusesMoreWindowsThanItGuardsButKeepsEachWindowsSlot) {
    TScratchDir dir;
    WriteText(dir / "text", FourPages());
    TFd fd{::open((dir / "text").c_str(), O_RDONLY)};
    ASSERT_GE(fd.MbrIntFd, 0);
    std::vector<std::unique_ptr<TMappedWindow>> windows;
    for (int i = 0; i < TMappedWindow::kWindows; ++i) {
        windows.emplace_back(new TMappedWindow);
        ASSERT_TRUE(windows.back()->Map(fd.MbrIntFd, 0, 100)) << i;
    }
    TMappedWindow more;
    EXPECT_FALSE(more.Map(fd.MbrIntFd, 0, 100));
    // A window going on to the next part of its file keeps its own slot.
    EXPECT_TRUE(windows.front()->Map(fd.MbrIntFd, TMappedWindow::PageSize(), 100));
    EXPECT_EQ(windows.front()->Data()[0], 'b');
    EXPECT_FALSE(more.Map(fd.MbrIntFd, 0, 100));
    windows.pop_back();
    EXPECT_TRUE(more.Map(fd.MbrIntFd, 0, 100));
}
