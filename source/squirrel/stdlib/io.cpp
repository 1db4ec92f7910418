// The io library: C files as streams, and loading scripts from files. A UTF-8 byte order
// mark is skipped; UTF-16 text (either byte order) is converted to the UTF-8 the compiler
// reads; files starting with the bytecode tag are read as compiled closures. Only regular
// files are opened: a FIFO would block the open until its other end came, and a FIFO or a
// device reads without end.
#include <sqstdio.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "register.h"
#include "stream.h"

namespace {

// The largest script file, source or image, and the largest source text decoded from one:
// the compiler and the image loader count bytes and positions in SQInteger.
constexpr size_t kMaxScriptFile = 0x7FFFFFFF;

enum class Refusal { None, Unopenable, NotRegular };

// Opens the path with `flags` if it names a regular file (or makes a new one). The open does
// not wait, so the check sees what was opened; the descriptor is then back in blocking mode.
// -1, and why, otherwise.
int OpenRegularFile(const char *path, int flags, Refusal &why, off_t *size = nullptr)
{
    struct stat info;
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO without a reader refuses a writer at once, a directory any writer.
        why = stat(path, &info) == 0 && !S_ISREG(info.st_mode) ? Refusal::NotRegular : Refusal::Unopenable;
        return -1;
    }
    why = fstat(fd, &info) != 0 ? Refusal::Unopenable : !S_ISREG(info.st_mode) ? Refusal::NotRegular : Refusal::None;
    const int status = why == Refusal::None ? fcntl(fd, F_GETFL) : -1;
    if (why == Refusal::None && (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1))
        why = Refusal::Unopenable;
    if (why != Refusal::None) {
        close(fd);
        return -1;
    }
    if (size) *size = info.st_size;
    return fd;
}

struct Source {
    std::string bytes;
    size_t pos = 0;
};

SQInteger ReadByte(SQUserPointer p)
{
    Source *s = static_cast<Source *>(p);
    if (s->pos >= s->bytes.size()) return 0;
    return static_cast<unsigned char>(s->bytes[s->pos++]);
}

SQInteger ReadBytes(SQUserPointer p, SQUserPointer buf, SQInteger size)
{
    Source *s = static_cast<Source *>(p);
    size_t left = s->bytes.size() - s->pos;
    size_t n = size < 0 ? 0 : static_cast<size_t>(size);
    if (n > left) n = left;
    memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<SQInteger>(n);
}

const char kCannotOpen[] = "cannot open the file";
const char kNotRegular[] = "cannot open the file: not a regular file";
const char kTooLarge[] = "cannot open the file: more than 2147483647 bytes";

// Reads a whole script file; null, or why it was refused. The size is checked before the
// first byte is read, and again as it is read (the file may grow meanwhile).
const char *ReadScriptFile(const SQChar *path, std::string &out)
{
    Refusal why;
    off_t size = 0;
    const int fd = OpenRegularFile(path, O_RDONLY, why, &size);
    if (fd < 0) return why == Refusal::NotRegular ? kNotRegular : kCannotOpen;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (static_cast<unsigned long long>(size) > kMaxScriptFile) return kTooLarge;
    out.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n == 0) return nullptr;
        if (n < 0) {
            if (errno == EINTR) continue;
            return kCannotOpen;
        }
        if (out.size() + static_cast<size_t>(n) > kMaxScriptFile) return kTooLarge;
        out.append(buf, static_cast<size_t>(n));
    }
}

void AppendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr unsigned kReplacementCharacter = 0xFFFD;

// UTF-16 text (after its byte order mark) as UTF-8, up to a NUL unit. A surrogate pair is one
// character beyond the basic plane; a surrogate without its other half is not a character at
// all and reads as U+FFFD, so a damaged file still loads and never yields invalid UTF-8.
const char *Utf16ToUtf8(const std::string &b, bool bigEndian, std::string &utf8)
{
    auto unit = [&](size_t i) {
        const unsigned hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
        const unsigned lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
        return hi << 8 | lo;
    };
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
        unsigned c = unit(i);
        if (c == 0) break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        if (utf8.size() > kMaxScriptFile - 4) return kTooLarge;
        AppendUtf8(utf8, c);
    }
    return nullptr;
}

SQRESULT LoadScriptFile(HSQUIRRELVM v, const SQChar *filename, SQBool printerror)
{
    Source src;
    if (const char *refused = ReadScriptFile(filename, src.bytes)) return sq_throwerror(v, refused);
    const std::string &b = src.bytes;
    auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
    if (at(0) == 0xFA && at(1) == 0xFA) return sq_readclosure(v, ReadBytes, &src);
    if (at(0) == 0xEF && at(1) == 0xBB) {
        if (b.size() < 3) return sq_throwerror(v, "io error");
        if (at(2) != 0xBF) return sq_throwerror(v, "Unrecognozed ecoding");
        src.pos = 3;
    } else if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) {
        std::string utf8;
        if (const char *refused = Utf16ToUtf8(b, at(0) == 0xFE, utf8)) return sq_throwerror(v, refused);
        src.bytes.swap(utf8);
    }
    return sq_compile(v, ReadByte, &src, filename, printerror);
}

} // namespace

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *filename, SQBool printerror)
{
    // Hosts call this directly: a failed allocation is an error, never an exception.
    try {
        return LoadScriptFile(v, filename, printerror);
    } catch (std::bad_alloc &) {
        return sq_throwerror(v, "out of memory");
    } catch (std::length_error &) {
        return sq_throwerror(v, "out of memory");
    }
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *filename, SQBool retval, SQBool printerror)
{
    if (sq_gettop(v) == 0) return sq_throwerror(v, "environment table expected");
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror))) return SQ_ERROR;
    sq_push(v, -2);
    if (SQ_SUCCEEDED(sq_call(v, 1, retval, SQTrue))) {
        sq_remove(v, retval ? -2 : -1);
        return 1;
    }
    sq_pop(v, 1);
    return SQ_ERROR;
}

namespace nutstd {
namespace {

class File : public Stream {
public:
    File(FILE *f, bool owns) : handle_(f), owns_(owns) {}
    ~File() override { Close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    SQInteger Read(void *buf, SQInteger size) override
    {
        return static_cast<SQInteger>(fread(buf, 1, static_cast<size_t>(size), handle_));
    }
    SQInteger Write(const void *buf, SQInteger size) override
    {
        return static_cast<SQInteger>(fwrite(buf, 1, static_cast<size_t>(size), handle_));
    }
    bool Flush() override { return fflush(handle_) == 0; }
    SQInteger Tell() override { return static_cast<SQInteger>(ftell(handle_)); }
    // Sizes are 32-bit: a larger file reads as the largest size, never as a wrapped one.
    SQInteger Len() override
    {
        long size = Size();
        return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SQInteger>(size);
    }
    bool Seek(SQInteger offset, Origin origin) override
    {
        int whence = origin == FromStart ? SEEK_SET : origin == FromCurrent ? SEEK_CUR : SEEK_END;
        return fseek(handle_, offset, whence) == 0;
    }
    bool IsValid() override { return handle_ != nullptr; }
    // At the end when the position reaches the length (an empty file starts there);
    // streams without positions (pipes, terminals) go by the end-of-file flag.
    bool Eos() override
    {
        long here = ftell(handle_);
        if (here < 0) return feof(handle_) != 0;
        return here == Size();
    }

    FILE *Handle() const { return handle_; }
    // False when the close failed: what stdio still held for the file was lost. A file
    // that does not own its handle (stdin, stdout, stderr, a host's) stays usable: the
    // handle is its owner's to close.
    bool Close()
    {
        if (!handle_ || !owns_) return true;
        const bool closed = fclose(handle_) == 0;
        handle_ = nullptr;
        return closed;
    }

private:
    long Size()
    {
        long here = ftell(handle_);
        fseek(handle_, 0, SEEK_END);
        long size = ftell(handle_);
        fseek(handle_, here, SEEK_SET);
        return size;
    }

    FILE *handle_;
    bool owns_;
};

SQInteger ReleaseFile(SQUserPointer p, SQInteger)
{
    delete static_cast<File *>(static_cast<Stream *>(p));
    return 1;
}

// fopen's modes as open() flags: 'r', 'w' or 'a', then '+' and 'x' among the letters the C
// library looks at after it; false for a mode it refuses.
bool ModeFlags(const SQChar *mode, int &flags)
{
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
    }
    for (int i = 1; i < 7 && mode[i]; i++) {
        if (mode[i] == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (mode[i] == 'x') flags |= O_EXCL;
    }
    return true;
}

// fopen for regular files only; null, with the script error raised, otherwise.
FILE *OpenFile(HSQUIRRELVM v, const SQChar *path, const SQChar *mode)
{
    int flags;
    Refusal why = Refusal::Unopenable;
    const int fd = ModeFlags(mode, flags) ? OpenRegularFile(path, flags, why) : -1;
    FILE *f = fd < 0 ? nullptr : fdopen(fd, mode);
    if (!f) {
        if (fd >= 0) close(fd);
        sq_throwerror(v, why == Refusal::NotRegular ? "cannot open file: not a regular file" : "cannot open file");
    }
    return f;
}

SQInteger file_constructor(HSQUIRRELVM v)
{
    if (!ReadyToConstruct(v, const_cast<char *>(kFileTag), "the file is already constructed")) return SQ_ERROR;
    FILE *f = nullptr;
    bool owns = true;
    if (sq_gettype(v, 2) == OT_STRING && sq_gettype(v, 3) == OT_STRING) {
        const SQChar *path, *mode;
        sq_getstring(v, 2, &path);
        sq_getstring(v, 3, &mode);
        f = OpenFile(v, path, mode);
        if (!f) return SQ_ERROR;
    } else if (sq_gettype(v, 2) == OT_USERPOINTER) {
        SQUserPointer p;
        sq_getuserpointer(v, 2, &p);
        f = static_cast<FILE *>(p);
        SQBool b = SQFalse;
        if (sq_gettype(v, 3) == OT_BOOL) sq_getbool(v, 3, &b);
        owns = b != SQFalse;
    } else {
        return sq_throwerror(v, "wrong parameter");
    }
    File *file = new (std::nothrow) File(f, owns);
    if (!file) {
        if (owns) fclose(f);
        return sq_throwerror(v, "out of memory");
    }
    if (SQ_FAILED(sq_setinstanceup(v, 1, static_cast<Stream *>(file)))) {
        delete file;
        return SQ_ERROR;
    }
    sq_setreleasehook(v, 1, ReleaseFile);
    return 0;
}

SQInteger file_close(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char *>(kFileTag)))) return SQ_ERROR;
    if (p && !static_cast<File *>(static_cast<Stream *>(p))->Close()) return sq_throwerror(v, "io error");
    return 0;
}

SQInteger file__typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

const SQRegFunction kFileMethods[] = {
    {"constructor", file_constructor, 3, "x"},
    {"close", file_close, 1, "x"},
    {"_typeof", file__typeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// The file an image goes to, made at its first byte: a closure refused before anything
// is written (not a script function, free variables, larger than an image holds) makes
// no file. The image is written beside its target, in the same folder, and takes the
// target's name only once whole, after a good close; a failure removes it, so a file
// already there stays byte for byte. A link is followed to the file it names; a target
// that is not a regular file (a directory, a FIFO, a device) or may not be written is
// refused at once, and so is a folder where no file can be made.
struct ImageFile {
    explicit ImageFile(const SQChar *path) : target(path) {}
    std::string target; // the path, then the file its links lead to
    std::string temporary;
    FILE *f = nullptr;
    bool replacing = false;
    bool openFailed = false;
};

// The folder part of a path with its '/', or nothing for a bare name.
std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool BeginImageFile(ImageFile &out)
{
    struct stat info{};
    bool exists = false;
    for (int links = 0;; ++links) {
        exists = lstat(out.target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) return false;
        if (!exists || !S_ISLNK(info.st_mode)) break;
        char link[PATH_MAX];
        const ssize_t length = links < 40 ? readlink(out.target.c_str(), link, sizeof(link)) : -1;
        if (length < 0 || static_cast<size_t>(length) == sizeof(link)) return false;
        const std::string named(link, static_cast<size_t>(length));
        out.target = !named.empty() && named[0] == '/' ? named : FolderOf(out.target) + named;
    }
    if (out.target.empty() || out.target.back() == '/') return false;
    // Renaming over a file needs no right to write it: that right is checked here, with the
    // ids an open would use.
    if (exists && (!S_ISREG(info.st_mode) || faccessat(AT_FDCWD, out.target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    static std::atomic<unsigned> count{0};
    const std::string folder = FolderOf(out.target);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        out.temporary = folder + "." + out.target.substr(folder.size(), 160) + "." + std::to_string(getpid()) + "-" +
                        std::to_string(count++) + ".part";
        fd = open(out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (exists) static_cast<void>(fchmod(fd, info.st_mode & 07777));
    out.f = fdopen(fd, "wb");
    if (!out.f) {
        close(fd);
        unlink(out.temporary.c_str());
        return false;
    }
    out.replacing = exists;
    return true;
}

// Closes the image's file and, when `keep`, puts it in the target's place (synced first
// when it replaces a file: a crash then leaves one or the other). False when it was not
// kept: the file is removed, the target untouched. A short write needs no mark of its own:
// sq_writeclosure stops at it with "io error", so the image is then not kept.
bool FinishImageFile(ImageFile &out, bool keep)
{
    bool good = keep && fflush(out.f) == 0 && (!out.replacing || fsync(fileno(out.f)) == 0);
    good = fclose(out.f) == 0 && good;
    out.f = nullptr;
    good = good && rename(out.temporary.c_str(), out.target.c_str()) == 0;
    if (!good) unlink(out.temporary.c_str());
    return good;
}

SQInteger WriteToImageFile(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
    ImageFile *out = static_cast<ImageFile *>(up);
    if (!out->f && !out->openFailed) out->openFailed = !BeginImageFile(*out);
    if (!out->f) return 0;
    return static_cast<SQInteger>(fwrite(buf, 1, static_cast<size_t>(size), out->f));
}

SQInteger io_loadfile(HSQUIRRELVM v)
{
    const SQChar *path;
    SQBool raise = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3) sq_getbool(v, 3, &raise);
    return SQ_SUCCEEDED(sqstd_loadfile(v, path, raise)) ? 1 : SQ_ERROR;
}

SQInteger io_dofile(HSQUIRRELVM v)
{
    const SQChar *path;
    SQBool raise = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3) sq_getbool(v, 3, &raise);
    sq_push(v, 1); // the caller's `this` runs the file
    return SQ_SUCCEEDED(sqstd_dofile(v, path, SQTrue, raise)) ? 1 : SQ_ERROR;
}

SQInteger io_writeclosuretofile(HSQUIRRELVM v)
{
    const SQChar *path;
    sq_getstring(v, 2, &path);
    sq_push(v, 3);
    return SQ_SUCCEEDED(sqstd_writeclosuretofile(v, path)) ? 0 : SQ_ERROR;
}

const SQRegFunction kIoGlobals[] = {
    {"loadfile", io_loadfile, -2, ".sb"},
    {"dofile", io_dofile, -2, ".sb"},
    {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

void PushStdFile(HSQUIRRELVM v, const SQChar *name, FILE *f)
{
    sq_pushstring(v, name, -1);
    sqstd_createfile(v, f, SQFalse);
    sq_newslot(v, -3, SQFalse);
}

} // namespace
} // namespace nutstd

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own)
{
    SQInteger top = sq_gettop(v);
    sq_pushregistrytable(v);
    sq_pushstring(v, "std_file", -1);
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        sq_remove(v, -2);
        sq_pushroottable(v);
        sq_pushuserpointer(v, file);
        sq_pushbool(v, own);
        if (SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse))) {
            sq_remove(v, -2);
            return SQ_OK;
        }
    }
    sq_settop(v, top);
    return SQ_ERROR;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char *>(nutstd::kFileTag)))) return SQ_ERROR;
    if (!p) return sq_throwerror(v, "not a file");
    *file = static_cast<nutstd::File *>(static_cast<nutstd::Stream *>(p))->Handle();
    return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar *filename)
{
    nutstd::ImageFile out(filename);
    SQRESULT r = sq_writeclosure(v, nutstd::WriteToImageFile, &out);
    if (out.openFailed) return sq_throwerror(v, "cannot open the file");
    if (out.f && !nutstd::FinishImageFile(out, SQ_SUCCEEDED(r)) && SQ_SUCCEEDED(r)) r = sq_throwerror(v, "io error");
    return r;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    SQInteger top = sq_gettop(v);
    if (SQ_FAILED(nutstd::DeclareStream(v, "file", const_cast<char *>(nutstd::kFileTag), "std_file",
                                        nutstd::kFileMethods, nutstd::kIoGlobals)))
        return SQ_ERROR;
    nutstd::PushStdFile(v, "stdout", stdout);
    nutstd::PushStdFile(v, "stdin", stdin);
    nutstd::PushStdFile(v, "stderr", stderr);
    sq_settop(v, top);
    return SQ_OK;
}
