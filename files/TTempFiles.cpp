/*
 * Keeps the set of temporary file names behind one mutex, both made on first use, so each change
 * on disk and in the set happens together.
 */
#include "files/TTempFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::set<std::string>& Names() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

int TTempFiles::Create(std::string& pattern) {
    std::lock_guard<std::mutex> guard(Lock());
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) return fd;
    // errno is saved around the insert and restored, so the caller sees it as mkstemp left it.
    const int error = errno;
    try {
        Names().insert(pattern);
    } catch (...) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    errno = error;
    return fd;
}

int TTempFiles::Rename(const std::string& name, const std::string& target) {
    std::lock_guard<std::mutex> guard(Lock());
    // A failed rename keeps the name listed, so RemoveAll still removes it.
    if (std::rename(name.c_str(), target.c_str()) != 0) return errno;
    Names().erase(name);
    return 0;
}

void TTempFiles::Remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(Lock());
    ::unlink(name.c_str());
    Names().erase(name);
}

void TTempFiles::RemoveAll() {
    std::lock_guard<std::mutex> guard(Lock());
    for (const std::string& name : Names()) ::unlink(name.c_str());
    Names().clear();
}
