#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Files and directories for the disk file system. Paths may use '\\' as well
// as '/', and content authored on Windows names files without regard to case:
// a path that does not exist with its exact case is resolved one component at
// a time against the names actually on disk.

// Opens a regular file with a C stdio mode; null when it cannot be opened or
// names a directory. For reading ("r" modes) anything else that is not a
// regular file (a FIFO, a device, a socket) is refused too, without waiting
// for a writer, and errno is then PlatformNotRegularFile. Writing ("w" and
// "a" modes) goes to the path in place, whatever it is: a FIFO waits for its
// reader there, as a capture into a pipe wants; saves use the replacement
// below. A file larger than PlatformMaxFileSize is refused in every mode but
// "w" (which empties it), errno PlatformFileTooLarge: the engine's sizes and
// positions are 32-bit, and such a file would read as a smaller one.
FILE* PlatformOpenFile(const char* path, const char* mode);
inline constexpr int PlatformNotRegularFile = ENODEV;
inline constexpr int PlatformFileTooLarge = EOVERFLOW;
inline constexpr uint64_t PlatformMaxFileSize = 0xFFFFFFFFu;

// A save that takes the place of a file only once it is whole. The content
// goes to a new file beside the target, in the same folder, and takes the
// target's name when PlatformFinishReplacement commits it after a good flush
// and close: until then the target stays as it was, and a save that fails
// removes its new file and leaves the target byte for byte.
//
// What the target may be:
// - a regular file that may be written, or a new name in an existing folder:
//   saved; a replaced file keeps its permission bits, and its new content is
//   synced to the disk before the rename, so that not even a crash loses both;
// - a symbolic link: followed to the file it names, which is replaced (or,
//   for a link to nothing yet, made) in its own folder, so the link stays a
//   link; a loop of links is refused (ELOOP);
// - a directory (EISDIR), a FIFO, a device or a socket
//   (PlatformNotRegularFile): refused at once, without waiting for a reader;
// - a file that may not be written (EACCES, EROFS), or any file in a folder
//   where no new file can be made: refused, the file left as it was. Writing
//   such a file in place would lose it on a failure, so it is not tried.
// A file with other hard links is replaced under the saved name only: the
// other names keep the old content.
struct PlatformReplacement {
    FILE* file = nullptr;   // the new content, opened for writing ("wb")
    std::string target;     // the path it replaces, links followed
    std::string temporary;  // the new file, beside the target
    bool replacing = false; // a file was there
};

// Paths resolve without regard to case as for PlatformOpenFile. False (errno
// set, nothing made) when the target is refused or no new file can be made.
bool PlatformBeginReplacement(const char* path, PlatformReplacement& replacement);

// Flushes and closes the new file and, with commit, renames it over the
// target. False when commit is false or any step failed: the new file is
// then removed and the target left as it was. The replacement is over
// either way (file null).
bool PlatformFinishReplacement(PlatformReplacement& replacement, bool commit);

// True when the path (links followed) names something that is there and is
// neither a regular file nor a directory: a FIFO, a device, a socket, or a
// standard stream's pipe or terminal (/dev/stdout).
bool PlatformIsSpecialFile(const char* path);

// Puts the new file in the target's place now and leaves it open, for a file
// that grows after it has taken the target's place (a capture): from then on
// it is a plain file under the target's name, which the caller closes with
// fclose (the replacement is over: its file is null). Nothing is synced: what
// the file holds now is about to grow anyway. Null, with errno set and the
// replacement unchanged, when the rename fails.
FILE* PlatformPlaceReplacement(PlatformReplacement& replacement);

// Reads count bytes at offset from the start of the file without using or
// moving its stdio position, so several threads may read one file at once.
// Bytes still in the stdio buffer of a file being written are not seen. The
// bytes read: fewer at the end of the file or on an error.
size_t PlatformReadFileAt(FILE* file, uint64_t offset, void* buffer, size_t count);

// The path as it exists on disk: each component that is missing with its exact
// case takes the name that matches it without regard to case (the smallest such
// name when several do). With missingLastOk a last component that matches
// nothing is kept as given, so that a new file can be created. False when a
// component cannot be resolved.
bool PlatformResolvePath(const char* path, bool missingLastOk, std::string& resolved);

// Resolves the path like PlatformResolvePath; true when the directory changed.
bool PlatformSetCurrentDirectory(const char* path);

// The names in a directory that match a Windows-style pattern ("dir/*.txt":
// '*' and '?' wildcards, no case distinction, "*.*" matching every name),
// sorted without regard to case. "." and ".." are listed when they match.
// False when the directory cannot be read or nothing matches.
bool PlatformListDirectory(const char* pattern, std::vector<std::string>& names);

// Windows-style wildcard match of one name, without regard to case.
bool PlatformMatchPattern(const char* pattern, const char* name);

// The directory of the running executable with a trailing '/', read from the
// operating system (not from argv[0]); false when it cannot be found.
bool PlatformExecutableDirectory(std::string& directory);

// The absolute form of an existing directory, with every symbolic link, "."
// and ".." resolved and no trailing '/' (but for "/" itself); false when the path does not name a
// directory (or cannot be resolved). Unlike PlatformResolvePath, case counts.
bool PlatformRealDirectory(const char* path, std::string& real);

// Writes the system would answer with a signal that ends the process fail
// instead, for the writer to report: to a pipe or socket whose reader has
// gone (SIGPIPE, then EPIPE), and past the file size limit the host set
// (SIGXFSZ, then EFBIG). Each signal gets a handler that does nothing, not
// SIG_IGN, which programs the process starts would inherit. Once per process;
// false when a handler cannot be installed.
bool PlatformReportFailedWrites();
