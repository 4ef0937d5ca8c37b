// Preloaded into the program by the export tests: fsync of a regular file in the folder
// VELMO_FAILING_FSYNC_FOLDER fails with EIO, as on a disk that cannot write the data back.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool InFailingFolder(int fd)
{
    const char* folder = std::getenv("VELMO_FAILING_FSYNC_FOLDER");
    struct stat info;
    if (!folder || *folder == '\0' || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const size_t folderLength = std::strlen(folder);
    return std::strncmp(path, folder, folderLength) == 0 && path[folderLength] == '/'
           && !std::strchr(path + folderLength + 1, '/');
}

} // namespace

extern "C" int fsync(int fd)
{
    if (InFailingFolder(fd)) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const auto next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}
