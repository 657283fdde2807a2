/*
 * Implements the shared test helpers: scratch folders that delete themselves, whole-file reads and
 * writes, repeatable filler bytes, a fake player image, and running a built program to capture its
 * exit code and both output streams. RunProcess has one body per platform. Both bodies collect the
 * child's output so that neither stream can block it; the Windows body stores that output in files
 * inside its own TTempDir. BinPath builds the argv[0] that callers pass to RunProcess.
 */
#include "support/TestSupport.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#ifdef _WIN32
#include "base/WidePath.h"

#include <windows.h>
#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace revu::test {

// On Windows it tries up to 100 random names, because create_directory returns false for a name
// that is already taken. Elsewhere mkdtemp rewrites the XXXXXX in place and picks a unique name
// itself. Either way, it throws if no folder was made.
TTempDir::TTempDir()
{
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path folder = fs::temp_directory_path() / ("revu-test-" + std::to_string(random() % 1000000000u));
        if (fs::create_directory(folder))
            path_ = folder.generic_string();
    }
    if (path_.empty())
        throw std::runtime_error("cannot make a scratch folder");
#else
    std::string tmpl = (fs::temp_directory_path() / "revu-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
#endif
}

TTempDir::~TTempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor; anything
    // left behind is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The check comes after the write, so a file that could not be opened is reported too: writing
    // to a failed stream leaves it failed.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// The same size and seed always give the same bytes. Each byte takes three shift-and-xor steps and
// keeps the low 8 bits. The +1 makes seed 0 start from 1.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

std::string MakeFakePlayer(const std::string& path, size_t imageSize)
{
    // The prefix is 23 bytes, so the default 4096 adds 4073 pattern bytes and the file is exactly
    // imageSize. A size below 23 leaves just the prefix.
    std::string image = "\x7F" "ELF fake player image ";
    image += Pattern(imageSize > image.size() ? imageSize - image.size() : 0, 7);
    WriteFile(path, image);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

#ifdef _WIN32
namespace {

// One argument as the C runtime splits a command line again.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Output goes to files: no pipe can fill up while we wait.
HANDLE CaptureFile(const TTempDir& dir, const char* name)
{
    // The handle is inheritable so that CreateProcessW, called with inheritance on, can give it to
    // the child as standard output or error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(WideFilePath(dir / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// The program path is passed separately, so it is not searched for, and the child shares the
// parent's standard input. Both capture handles are closed before the files are read back. If the
// start fails, ExitCode is 127 and Err names the Windows error.
TProcessResult RunProcess(const std::vector<std::string>& argv)
{
    TTempDir dir;
    std::wstring line;
    for (const std::string& arg : argv)
        line += (line.empty() ? L"" : L" ") + Quoted(Widen(arg));
    const HANDLE out = CaptureFile(dir, "out");
    const HANDLE err = CaptureFile(dir, "err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring program = WideFilePath(argv.at(0));
    TProcessResult result;
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process) != 0) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result.ExitCode = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    } else {
        result.ExitCode = 127;
        result.Err = "cannot start " + argv.at(0) + ": Windows error " + std::to_string(::GetLastError());
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    result.Out = ReadFile(dir / "out");
    result.Err += ReadFile(dir / "err");
    // The runtime's text mode wrote every "\n" as "\r\n"; undone here.
    for (std::string* text : {&result.Out, &result.Err}) {
        // Only a \r directly before \n is dropped: "a\r\nb\r" becomes "a\nb\r".
        std::string lines;
        for (size_t i = 0; i < text->size(); ++i)
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                lines += (*text)[i];
        *text = std::move(lines);
    }
    return result;
}
#else
// poll reads both pipes as data arrives, so a child that fills one pipe is never stuck while the
// other is being drained. execv takes argv[0] as a path with no PATH search, and a child that
// cannot exec exits with 127.
TProcessResult RunProcess(const std::vector<std::string>& argv)
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    TProcessResult result;
    // The parent closed its write ends just above, so each read end reports end of file once the
    // child's copies are closed.
    std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        ::poll(fds.data(), fds.size(), -1);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.Out : result.Err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives its status. A signal gives 128 plus the signal number, so a child killed
    // by signal 9 reports 137.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

#endif

// REVU_BIN_DIR overrides the folder. Without it, the path is relative to the working directory,
// and on Windows ".exe" is appended.
std::string BinPath(const std::string& program)
{
    const char* dir = std::getenv("REVU_BIN_DIR");
#ifdef _WIN32
    return std::string(dir != nullptr ? dir : "build/bin") + "/" + program + ".exe";
#else
    return std::string(dir != nullptr ? dir : "build/bin") + "/" + program;
#endif
}

} // namespace revu::test
