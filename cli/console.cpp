#include "console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#endif

namespace qm::cli {

std::size_t complete_utf8_prefix(std::string_view bytes) {
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        std::size_t length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? size - back : size;
    }
    return size; // only continuation bytes (invalid): nothing to wait for
}

#ifdef _WIN32

namespace {

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string utf8(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// A stream buffer that writes UTF-8 text to a console as UTF-16 with WriteConsoleW. A sequence
// cut between two writes waits for its remaining bytes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console)
        : console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending_.push_back(static_cast<char>(c));
            if (pending_.size() >= 4096)
                flush_complete();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 4096)
            flush_complete();
        return n;
    }
    int sync() override {
        flush_complete();
        return 0;
    }

private:
    void flush_complete() {
        const std::size_t ready = complete_utf8_prefix(pending_);
        if (ready == 0)
            return;
        const int n =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(ready), nullptr, 0);
        if (n > 0) {
            std::wstring wide(static_cast<std::size_t>(n), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(ready), wide.data(),
                                n);
            DWORD written = 0;
            WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                          nullptr);
        }
        pending_.erase(0, ready);
    }

    HANDLE console_;
    std::string pending_;
};

// Attaches a console buffer to the stream when its handle is a console; true when it did.
bool use_console(std::ostream& stream, DWORD handle_id) {
    const HANDLE handle = GetStdHandle(handle_id);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return false;
    // Lives as long as the process: the standard streams are used up to its end.
    static ConsoleBuffer* buffers[2] = {nullptr, nullptr};
    ConsoleBuffer*& buffer = buffers[handle_id == STD_OUTPUT_HANDLE ? 0 : 1];
    buffer = new ConsoleBuffer(handle);
    stream.rdbuf(buffer);
    return true;
}

} // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

void prepare_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console also shows UTF-8 written by anything that bypasses the streams.
    SetConsoleOutputCP(CP_UTF8);
    use_console(std::cout, STD_OUTPUT_HANDLE);
    use_console(std::cerr, STD_ERROR_HANDLE);
}

#else

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_standard_streams() {}

#endif

} // namespace qm::cli
