/*
 * Gives POSIX file access the behavior of a Windows file system: backslashes become slashes, a
 * path that does not exist as spelled is retried with each component matched ignoring case, and
 * wildcard patterns match ignoring case. Opening goes through OpenRegularFile, which refuses
 * directories, refuses non-regular files for reading and refuses regular files over
 * PlatformMaxFileSize. A save is two calls: PlatformBeginReplacement follows links to the real
 * target and creates a hidden temporary beside it, then PlatformFinishReplacement or
 * PlatformPlaceReplacement renames that temporary over the target, so readers see the old content
 * or the new one.
 */
#include "platform/PlatformFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only separators change, so "data\\maps\\a.txt" becomes "data/maps/a.txt".
std::string NativePath(const char* path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

// stat follows links, so a dangling link counts as missing.
bool PathExists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

// An empty directory stands for the current one, and a trailing '/' (as in the root "/") is not
// doubled.
std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Only regular files are measured; other kinds are never too large here.
bool TooLarge(const struct stat& info)
{
    return S_ISREG(info.st_mode) && uint64_t(info.st_size) > PlatformMaxFileSize;
}

// Opens a path as given; a directory is not a file here, as on Windows.
// Reading takes only regular files: a FIFO named by content would block the
// open until some writer came, and a device is no file to read. The open
// itself does not wait (O_NONBLOCK), so the check sees what was opened.
FILE* OpenRegularFile(const std::string& path, const char* mode)
{
    // Read modes ("r", "rb", "r+") open a descriptor first, so the type check runs before stdio
    // takes over; write and append modes go through fopen, which creates files.
    if (mode[0] == 'r') {
        const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
        const int fd = open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat info{};
        // The first failing test names the error: fstat's own errno, then directory, then
        // non-regular file, then oversize.
        const int error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR
                                                       : !S_ISREG(info.st_mode) ? PlatformNotRegularFile
                                                       : TooLarge(info)         ? PlatformFileTooLarge
                                                                                : 0;
        const int flags = error == 0 ? fcntl(fd, F_GETFL) : -1;
        FILE* file = error == 0 && flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode)
                                                                                             : nullptr;
        if (file == nullptr) {
            // The check's own error wins; otherwise errno from fcntl or fdopen is kept, saved
            // across close, which may overwrite it.
            const int reported = error != 0 ? error : errno;
            close(fd);
            errno = reported;
        }
        return file;
    }
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr)
        return nullptr;
    struct stat info{};
    // A failing fstat is not an error here. In write modes fopen may already have created or
    // truncated the file before a directory or size is detected.
    const int error = fstat(fileno(file), &info) != 0 ? 0 : S_ISDIR(info.st_mode) ? EISDIR : TooLarge(info) ? PlatformFileTooLarge : 0;
    if (error != 0) {
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    return file;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Only ASCII letters compare without case; '?' takes exactly one character. Example: "a*c" against
// "abxc": 'a' matches, '*' marks the backtrack point, 'c' fails on 'b' and on 'x', each time
// restarting one name character later, then matches the final 'c'.
bool MatchWildcards(const char* pattern, const char* name)
{
    // Greedy match with one backtrack point: the last '*' seen.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != '\0' && (*pattern == '?' || LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Names equal apart from case fall back to byte order, so "README" sorts before "readme" whatever
// readdir returned.
bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    const int order = strcasecmp(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
}

} // namespace

// A null pattern or name never matches.
bool PlatformMatchPattern(const char* pattern, const char* name)
{
    if (pattern == nullptr || name == nullptr)
        return false;
    if (MatchWildcards(pattern, name))
        return true;
    // Windows lets "x.*" match a name without any extension.
    const size_t length = std::strlen(pattern);
    // Example: "save.*" fails on "save" in the plain match, so "save" is matched against "save"
    // and succeeds; "save.bak" already matched in the first pass.
    if (length >= 2 && std::strcmp(pattern + length - 2, ".*") == 0 && std::strchr(name, '.') == nullptr)
        return MatchWildcards(std::string(pattern, length - 2).c_str(), name);
    return false;
}

// A path that exists after separator conversion is returned as is; otherwise it is rebuilt
// component by component, each missing one replaced by an entry of its folder equal to it ignoring
// case.
bool PlatformResolvePath(const char* path, bool missingLastOk, std::string& resolved)
{
    if (path == nullptr || *path == '\0')
        return false;
    const std::string native = NativePath(path);
    if (PathExists(native)) {
        resolved = native;
        return true;
    }

    std::vector<std::string> components;
    // Empty components from "//" or a trailing '/' are dropped.
    for (size_t begin = 0; begin < native.size();) {
        size_t end = native.find('/', begin);
        if (end == std::string::npos)
            end = native.size();
        if (end > begin)
            components.push_back(native.substr(begin, end - begin));
        begin = end + 1;
    }

    // A leading '/' keeps the path absolute; otherwise the walk starts in the current directory.
    std::string current = native[0] == '/' ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        const std::string exact = JoinPath(current, component);
        // "." and ".." are kept as written without listing the folder.
        if (component == "." || component == ".." || PathExists(exact)) {
            current = exact;
            continue;
        }
        std::string match;
        if (DIR* directory = opendir(current.empty() ? "." : current.c_str())) {
            while (const dirent* entry = readdir(directory)) {
                // When several entries match ignoring case ("Map" and "MAP"), the bytewise
                // smallest wins, so the choice does not depend on listing order.
                if (strcasecmp(entry->d_name, component.c_str()) == 0 && (match.empty() || std::strcmp(entry->d_name, match.c_str()) < 0))
                    match = entry->d_name;
            }
            closedir(directory);
        }
        // missingLastOk lets a file about to be created keep its spelling, while every folder
        // before it must still resolve.
        if (!match.empty())
            current = JoinPath(current, match);
        else if (missingLastOk && i + 1 == components.size())
            current = exact;
        else
            return false;
    }
    if (current.empty())
        return false;
    resolved = current;
    return true;
}

// pread reads at an absolute offset, so the stream's position is not moved. Interrupted reads are
// retried; end of file or an error stops the loop and the bytes read so far are returned. An
// offset beyond INT64_MAX cannot be an off_t and gives 0.
size_t PlatformReadFileAt(FILE* file, uint64_t offset, void* buffer, size_t count)
{
    if (file == nullptr || buffer == nullptr || offset > uint64_t(INT64_MAX))
        return 0;
    const int descriptor = fileno(file);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(descriptor, static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

// The case-insensitive retry happens only after ENOENT; errors such as EISDIR return at once.
// Non-read modes let the last component be missing, so a new file lands in the resolved folder.
FILE* PlatformOpenFile(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    const std::string native = NativePath(path);
    FILE* file = OpenRegularFile(native, mode);
    if (file != nullptr || errno != ENOENT)
        return file;
    std::string resolved;
    // A resolution equal to the failed path has nothing new to try.
    if (!PlatformResolvePath(native.c_str(), mode[0] != 'r', resolved) || resolved == native)
        return nullptr;
    return OpenRegularFile(resolved, mode);
}

namespace {

// The folder part of a path with its '/', or nothing for a bare name.
std::string FolderOf(const std::string& path)
{
    // Example: "a/b/c.txt" gives "a/b/", "c.txt" gives "".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save writes: the path itself, or the file its links lead to,
// which need not exist yet. False (errno set) for a loop of links.
bool SaveTarget(const std::string& path, std::string& target, struct stat& info, bool& exists)
{
    // Links are followed one hop at a time with lstat and readlink; a relative link text is read
    // from the link's own folder. A missing end of the chain returns true with exists false; any
    // other lstat failure returns false.
    target = path;
    for (int links = 0;; ++links) {
        exists = lstat(target.c_str(), &info) == 0;
        if (!exists)
            return errno == ENOENT;
        if (!S_ISLNK(info.st_mode))
            return true;
        if (links == 40) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), link, sizeof(link));
        if (length < 0)
            return false;
        // A link text filling the whole buffer may have been cut short, so it is refused.
        if (size_t(length) == sizeof(link)) {
            errno = ENAMETOOLONG;
            return false;
        }
        target = link[0] == '/' ? std::string(link, size_t(length)) : FolderOf(target) + std::string(link, size_t(length));
    }
}

// A new file beside the target that no one else has: hidden, named after the
// target (cut short, so that a long name still leaves room for the rest), the
// process and a count.
int CreateBeside(const std::string& target, std::string& temporary)
{
    // The counter is shared by every call and thread, and O_EXCL makes the create fail rather than
    // reuse a file someone else made.
    static std::atomic<unsigned> count{0};
    const std::string folder = FolderOf(target);
    // Example: target "saves/slot1.dat" in process 4321 with the count at 0 gives
    // "saves/.slot1.dat.4321-0.part".
    const std::string name = target.substr(folder.size(), 160);
    // Only EEXIST moves on to the next count; any other failure returns -1 with its errno, and
    // after 100 taken names -1 is returned.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(count++) + ".part";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// The replacement is reset first, so a failed call leaves it empty. lstat is used, so a dangling
// link is not looked up ignoring case but followed by SaveTarget.
bool PlatformBeginReplacement(const char* path, PlatformReplacement& replacement)
{
    replacement = PlatformReplacement();
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return false;
    }
    std::string native = NativePath(path);
    struct stat info{};
    if (lstat(native.c_str(), &info) != 0 && errno == ENOENT) {
        std::string resolved;
        if (PlatformResolvePath(native.c_str(), true, resolved))
            native = resolved;
    }
    std::string target;
    bool exists = false;
    if (!SaveTarget(native, target, info, exists))
        return false;
    // A name ending in '/' or naming a directory cannot be replaced by a file.
    if (target.empty() || target.back() == '/' || (exists && S_ISDIR(info.st_mode))) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        errno = PlatformNotRegularFile;
        return false;
    }
    // Renaming over a file needs no right to write it: that right is checked here.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    std::string temporary;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0)
        return false;
    // The replaced file's permission bits, which the umask must not narrow; a
    // folder that keeps none (a FAT drive) has its own, and the save goes on.
    if (exists)
        static_cast<void>(fchmod(fd, info.st_mode & 07777));
    // From here the stream owns the descriptor; before that it is closed and the temporary removed
    // by hand.
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = error;
        return false;
    }
    replacement.file = file;
    replacement.target = target;
    replacement.temporary = temporary;
    replacement.replacing = exists;
    return true;
}

// Nothing is done without an open stream. With commit false the stream is closed and the temporary
// removed, leaving the target untouched; errno is kept across that removal.
bool PlatformFinishReplacement(PlatformReplacement& replacement, bool commit)
{
    if (replacement.file == nullptr)
        return false;
    bool good = commit && std::fflush(replacement.file) == 0;
    // A file already there is worth a sync: without it a crash just after the
    // rename could leave neither the old content nor the new.
    if (good && replacement.replacing)
        good = fsync(fileno(replacement.file)) == 0;
    // The close runs on every path so the stream is never left open, and its failure fails the
    // save because buffered data may not have reached the file.
    good = std::fclose(replacement.file) == 0 && good;
    replacement.file = nullptr;
    good = good && rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0;
    if (!good) {
        const int error = errno;
        unlink(replacement.temporary.c_str());
        errno = error;
    }
    return good;
}

// True for an existing path that is neither a regular file nor a directory, such as a FIFO or a
// device; stat follows links and the spelling is not looked up ignoring case.
bool PlatformIsSpecialFile(const char* path)
{
    struct stat info{};
    return path != nullptr && stat(NativePath(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

// The temporary takes the target's name while its stream stays open for more writing; the caller
// then owns the FILE. On a failed rename the replacement is left as it was, so
// PlatformFinishReplacement can still discard it.
FILE* PlatformPlaceReplacement(PlatformReplacement& replacement)
{
    if (replacement.file == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    if (rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
        return nullptr;
    FILE* file = replacement.file;
    replacement = PlatformReplacement();
    return file;
}

// Every component, the last included, must resolve.
bool PlatformSetCurrentDirectory(const char* path)
{
    std::string resolved;
    return PlatformResolvePath(path, false, resolved) && chdir(resolved.c_str()) == 0;
}

// Only the last component may hold wildcards; its folder is resolved ignoring case. Example:
// "Data\\*.TXT" lists "data" if only that spelling exists and keeps names matching "*.TXT"
// ignoring case. False means no match as well as failure.
bool PlatformListDirectory(const char* pattern, std::vector<std::string>& names)
{
    names.clear();
    if (pattern == nullptr || *pattern == '\0')
        return false;
    const std::string native = NativePath(pattern);
    const size_t slash = native.rfind('/');
    std::string directory = ".";
    std::string namePattern = native;
    if (slash != std::string::npos) {
        // "/x" lists the root rather than an empty folder name.
        directory = slash == 0 ? "/" : native.substr(0, slash);
        namePattern = native.substr(slash + 1);
    }
    if (namePattern.empty())
        return false;
    std::string resolved;
    if (!PlatformResolvePath(directory.c_str(), false, resolved))
        return false;

    DIR* handle = opendir(resolved.c_str());
    if (handle == nullptr)
        return false;
    while (const dirent* entry = readdir(handle)) {
        if (PlatformMatchPattern(namePattern.c_str(), entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(handle);
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    return !names.empty();
}

// One byte is held back for the terminator; the directory keeps its trailing '/'.
bool PlatformExecutableDirectory(std::string& directory)
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    std::string path(buffer);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    directory = path.substr(0, slash + 1);
    return true;
}

bool PlatformRealDirectory(const char* path, std::string& real)
{
    if (path == nullptr || *path == '\0')
        return false;
    // realpath resolves links, "." and ".."; the path must exist as spelled, with no
    // case-insensitive retry.
    char* resolved = realpath(NativePath(path).c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    std::string candidate(resolved);
    free(resolved);
    struct stat info{};
    if (stat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    real = candidate;
    return true;
}

namespace {

// With this empty handler the signal no longer ends the process, so the write itself fails with
// EPIPE or EFBIG.
void OnFailedWrite(int) {}

} // namespace

bool PlatformReportFailedWrites()
{
    struct sigaction action{};
    action.sa_handler = OnFailedWrite;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets other calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &action, nullptr) == 0 && sigaction(SIGXFSZ, &action, nullptr) == 0;
}
