#include "output_file.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The temporary files a signal removes. A slot is claimed (1), its name
// written, then published (2); the handler reads only published names, and
// touches nothing but these, so it stays within what a signal handler may
// do (unlink and raise are async-signal-safe, lock-free atomics too).
constexpr int kSlots = 8;
constexpr size_t kNameBytes = 4096;
char gPendingNames[kSlots][kNameBytes];
std::atomic<int> gPendingState[kSlots];
std::atomic<bool> gHandlersInstalled{false};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these flags");

extern "C" void RemovePendingAndDie(int signal) {
    const int saved = errno;
    for (int i = 0; i < kSlots; i++) {
        if (gPendingState[i].load() == 2) unlink(gPendingNames[i]);
    }
    errno = saved;
    // The handler was installed with SA_RESETHAND: the default action is
    // back, and the signal raised again ends the process as soon as this
    // handler returns and unblocks it.
    raise(signal);
}

// Installs the handler for each signal whose action is still the default
// (a signal the caller ignores, as under nohup, stays ignored).
void InstallHandlers() {
    if (gHandlersInstalled.exchange(true)) return;
    for (int signal : kSignals) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

int ClaimSlot(const std::string& name) {
    if (name.size() >= kNameBytes) return -1;
    for (int i = 0; i < kSlots; i++) {
        int free = 0;
        if (gPendingState[i].compare_exchange_strong(free, 1)) {
            std::memcpy(gPendingNames[i], name.c_str(), name.size() + 1);
            gPendingState[i].store(2);
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) gPendingState[slot].store(0);
}

// The process's umask, read without changing it (umask() can only be read
// by setting it, which would race with a thread creating a file).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps a temporary's name within the 255 bytes a directory entry holds.
constexpr size_t kLongestBase = 200;

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)), final_(target_), path_(target_) {}

OutputFile::~OutputFile() { Discard(); }

FILE* OutputFile::OpenStream() {
    if (!Open()) return nullptr;
    if (toStdout()) return stdout;
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) error_ = std::strerror(errno);
    return file;
}

bool OutputFile::Open() {
    if (toStdout()) {
        direct_ = true;
        return true;
    }
    if (target_.empty()) {
        error_ = "no file name";
        return false;
    }
    struct stat link;
    if (lstat(target_.c_str(), &link) == 0) {
        struct stat info = link;
        if (S_ISLNK(link.st_mode) && stat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // A link to a file: the file it names is replaced, the link kept.
            char* resolved = realpath(target_.c_str(), nullptr);
            if (resolved) {
                final_ = resolved;
                std::free(resolved);
            }
        }
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            direct_ = true;  // a device, a pipe, a socket, a directory
            return true;
        }
        if (S_ISREG(info.st_mode)) {
            // A file the user could not overwrite stays refused.
            if (access(final_.c_str(), W_OK) != 0) {
                error_ = std::strerror(errno);
                return false;
            }
            mode_ = info.st_mode & 0777;
            owner_ = info.st_uid;
            group_ = info.st_gid;
            replacing_ = true;
        } else {
            mode_ = 0666 & ~CurrentUmask();
        }
    } else if (errno == ENOENT) {
        mode_ = 0666 & ~CurrentUmask();
    } else {
        error_ = std::strerror(errno);
        return false;
    }
    std::string name = DirectoryOf(final_) + "/." + BaseOf(final_).substr(0, kLongestBase) + ".XXXXXX";
    InstallHandlers();
    // The signals wait while the file is made and its name published, so
    // that none can leave it behind.
    sigset_t signals, before;
    sigemptyset(&signals);
    for (int signal : kSignals) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    const int fd = mkstemp(name.data());
    const int made = errno;
    if (fd >= 0) {
        close(fd);
        path_ = name;
        pending_ = true;
        slot_ = ClaimSlot(path_);
        if (slot_ < 0) Discard();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error_ = std::strerror(made);  // the folder's fault: the target's own name is not made yet
        return false;
    }
    if (!pending_) {
        error_ = "too many outputs open at once";
        return false;
    }
    return true;
}

bool OutputFile::Commit() {
    if (direct_) return true;
    if (!pending_) {
        if (error_.empty()) error_ = "nothing was written";
        return false;
    }
    if (replacing_ && (owner_ != geteuid() || group_ != getegid())) {
        // The owner of a replaced file is kept where the user may give it
        // away (as root); elsewhere the new file is the user's own.
        const int kept = chown(path_.c_str(), owner_, group_);
        static_cast<void>(kept);
    }
    if (chmod(path_.c_str(), mode_) != 0 || rename(path_.c_str(), final_.c_str()) != 0) {
        error_ = std::strerror(errno);
        Discard();
        return false;
    }
    pending_ = false;
    ReleaseSlot(slot_);
    slot_ = -1;
    return true;
}

void OutputFile::Discard() {
    if (!pending_) return;
    unlink(path_.c_str());
    pending_ = false;
    ReleaseSlot(slot_);
    slot_ = -1;
}
