// Interrupts a recording of mp4mux.exe as a console user does: mp4mux reads
// its video from a pipe that this program feeds, and once the partial file is
// there, Ctrl-C or Ctrl-Break goes to the console through
// GenerateConsoleCtrlEvent. mp4mux must then finish the file with what was
// read and exit with 130 (Ctrl-C) or 149 (Ctrl-Break); the file is checked
// natively afterwards against what was fed, which is written to fed.h264. It
// needs a console: under Wine, a terminal.
//   console_interrupt ctrl-c|ctrl-break MP4MUX VIDEO.h264 RECORDING.mp4
// Exits with 77 when the system does not send the event.
#include "platform/threads.h"
#include "platform/windows_sdk.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD InterruptCode = 130;
// What ctest counts as a skip: the system cannot send the event.
constexpr int NotSupported = 77;
constexpr DWORD BreakCode = 149;
// How long mp4mux may take to start recording, and then to finish the file.
constexpr DWORD StartDeadlineMs = 60'000;
constexpr DWORD FinishDeadlineMs = 60'000;

// This program shares the console with mp4mux, so Ctrl-C reaches it too.
BOOL WINAPI IgnoreConsoleEvent(DWORD)
{
    return TRUE;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "console_interrupt: %s (error %lu)\n", what, GetLastError());
    return 1;
}

// Where the second half of the stream starts: at the first access unit from
// the middle on, before the NAL units (SEI, parameter sets) that precede its
// slice, so that the pictures before it are whole and nothing of it is fed.
std::size_t AccessUnitPastTheMiddle(const std::vector<char>& stream)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(stream[i]); };
    std::size_t unitStart = stream.size(); // the first NAL unit after the last slice
    for (std::size_t at = 0; at + 3 < stream.size(); ++at) {
        if (byte(at) != 0 || byte(at + 1) != 0 || byte(at + 2) != 1) {
            continue;
        }
        const std::size_t start = at > 0 && byte(at - 1) == 0 ? at - 1 : at;
        const unsigned nalType = byte(at + 3) & 0x1F;
        const bool slice = nalType == 1 || nalType == 5;
        if (unitStart == stream.size()) {
            unitStart = start;
        }
        if (slice) {
            if (start >= stream.size() / 2) {
                return unitStart;
            }
            unitStart = stream.size();
        }
    }
    return stream.size();
}

bool PartialFileExists(const std::string& recording)
{
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((recording + ".*.partial").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool breakEvent = argc == 5 && std::strcmp(argv[1], "ctrl-break") == 0;
    if (argc != 5 || (!breakEvent && std::strcmp(argv[1], "ctrl-c") != 0)) {
        std::fputs("usage: console_interrupt ctrl-c|ctrl-break MP4MUX VIDEO.h264 RECORDING.mp4\n", stderr);
        return 2;
    }
    const std::string mp4mux = argv[2];
    const std::string recording = argv[4];
    std::ifstream videoFile(argv[3], std::ios::binary);
    const std::vector<char> video{std::istreambuf_iterator<char>(videoFile), std::istreambuf_iterator<char>()};
    if (video.empty()) {
        std::fprintf(stderr, "console_interrupt: %s cannot be read\n", argv[3]);
        return 1;
    }
    SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE pipeEnds[2] = {nullptr, nullptr};
    if (!CreatePipe(&pipeEnds[0], &pipeEnds[1], &inheritable, 0)) {
        return Fail("cannot make the input pipe");
    }
    orvelle::UniqueHandle readEnd(pipeEnds[0]);
    const orvelle::UniqueHandle writeEnd(pipeEnds[1]);
    if (!SetHandleInformation(writeEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        return Fail("cannot keep the pipe's writing end to this program");
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd.Get();
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + mp4mux + "\" --video - --frame-rate 25 --quiet -o \"" + recording + "\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return Fail("cannot start mp4mux");
    }
    const orvelle::UniqueHandle child(process.hProcess);
    const orvelle::UniqueHandle childThread(process.hThread);
    readEnd.Reset();

    // About half the stream, in whole pictures, and the pipe left open:
    // mp4mux waits for the rest. What was fed is kept for the check.
    const std::size_t fed = AccessUnitPastTheMiddle(video);
    std::ofstream("fed.h264", std::ios::binary).write(video.data(), static_cast<std::streamsize>(fed));
    DWORD written = 0;
    if (!WriteFile(writeEnd.Get(), video.data(), static_cast<DWORD>(fed), &written, nullptr)) {
        return Fail("cannot feed mp4mux");
    }
    const ULONGLONG startDeadline = GetTickCount64() + StartDeadlineMs;
    while (!PartialFileExists(recording)) {
        if (GetTickCount64() > startDeadline || WaitForSingleObject(child.Get(), 0) == WAIT_OBJECT_0) {
            std::fputs("console_interrupt: mp4mux did not start recording\n", stderr);
            TerminateProcess(child.Get(), 1);
            return 1;
        }
        Sleep(20);
    }
    // Time for what was fed to reach the muxer, as between two pictures of a live recording.
    Sleep(500);
    // To every process of the console, as the keys send it.
    if (!GenerateConsoleCtrlEvent(breakEvent ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0)) {
        const DWORD error = GetLastError();
        TerminateProcess(child.Get(), 1);
        std::printf("console_interrupt: skipped: GenerateConsoleCtrlEvent does not send %s here (error %lu)\n", argv[1],
                    error);
        return NotSupported;
    }
    if (WaitForSingleObject(child.Get(), FinishDeadlineMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.Get(), 1);
        std::fputs("console_interrupt: mp4mux did not end after the interrupt\n", stderr);
        return 1;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(child.Get(), &exitCode);
    const DWORD expected = breakEvent ? BreakCode : InterruptCode;
    if (exitCode != expected) {
        std::fprintf(stderr, "console_interrupt: mp4mux exited with %lu instead of %lu\n", exitCode, expected);
        return 1;
    }
    if (GetFileAttributesA(recording.c_str()) == INVALID_FILE_ATTRIBUTES || PartialFileExists(recording)) {
        std::fputs("console_interrupt: the recording was not finished under its name\n", stderr);
        return 1;
    }
    std::printf("console_interrupt: %s ended mp4mux with %lu and a finished file\n", argv[1], exitCode);
    return 0;
}
