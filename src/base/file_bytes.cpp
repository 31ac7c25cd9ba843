/*
 * Reads a regular file whole into a string and turns each failure into an Error that ends with the
 * path. Type and size are tested before the first read, and the size limit is tested again on
 * every chunk because the file can grow meanwhile. POSIX systems test the opened descriptor, while
 * Windows tests the path.
 */
#include "base/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/errors.h"
#include "base/os_errors.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

[[noreturn]] void fail(int error_number, const std::filesystem::path& path) {
    throw Error(os_error_text(error_number) + ": " + path_text(path));
}

[[noreturn]] void fail_not_regular(const std::filesystem::path& path) {
    throw Error("通常のファイルではありません（名前付きパイプやデバイスは読み込めません）: " +
                path_text(path));
}

// Whole multiples of 1 MiB are shortened: 268435456 gives "256 MiB", but 1000000 stays "1000000
// バイト".
std::string size_text(std::uint64_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " バイト";
}

} // namespace

std::string file_too_large_message(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return "ファイルが大きすぎます（上限 " + size_text(max_bytes) + "）: " + path_text(path);
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifndef _WIN32

namespace {

// Closes the descriptor on every way out, including the throws; errno has already been passed to
// fail by then.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; the type check follows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        fail(errno, path);
    const FdCloser closer{fd};
    struct stat info {};
    // Asks the descriptor and not the path, so the file that is tested is the one that is read,
    // even if the name is changed meanwhile.
    if (::fstat(fd, &info) != 0)
        fail(errno, path);
    // Opening a directory read-only succeeds on POSIX systems, so it has to be turned away here.
    if (S_ISDIR(info.st_mode))
        fail(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        fail_not_regular(path);
    // A file of exactly max_bytes is accepted. Passing this test also bounds the reserve below.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        throw Error(file_too_large_message(path, max_bytes));
    // Non-blocking mode was needed only for the open; the reads go back to normal blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, path);
        }
        if (got == 0)
            break;
        // Tested before the append, so the string never holds more than max_bytes.
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes)
            throw Error(file_too_large_message(path, max_bytes));
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

#else

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec)
        throw Error(os_error_with_path(ec, path));
    if (std::filesystem::is_directory(status))
        fail(EISDIR, path);
    if (!std::filesystem::is_regular_file(status))
        fail_not_regular(path);
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        fail(errno, path);
    // A failed size query is ignored here, since the loop enforces the same limit.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > max_bytes)
        throw Error(file_too_large_message(path, max_bytes));
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (bytes.size() + got > max_bytes)
            throw Error(file_too_large_message(path, max_bytes));
        bytes.append(buffer, got);
        // A short count means end of file or an error, and ferror tells which. A file of exactly
        // 65536 bytes needs a second pass that reads 0.
        if (got < sizeof buffer) {
            if (std::ferror(file.get()))
                fail(errno, path);
            break;
        }
    }
    return bytes;
}

#endif

} // namespace qm
