/*
 * Puts a pseudo-terminal and then a pipe in the place of descriptor 0 and asks for the console
 * mode of the standard input handle. The terminal must answer with a mode, the pipe with an
 * invalid handle error. A second test checks which handle numbers are known and that a bad handle
 * has no mode.
 */
#include "platform/console.h"
#include "platform/hresult.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Puts `descriptor` in the place of standard input for the scope.
class StandardInputReplaced {
public:
    // The copy is made in the member initializer, so it is taken before the body overwrites
    // descriptor 0.
    explicit StandardInputReplaced(int descriptor) : saved(dup(STDIN_FILENO)) { dup2(descriptor, STDIN_FILENO); }
    ~StandardInputReplaced()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    StandardInputReplaced(const StandardInputReplaced&) = delete;
    StandardInputReplaced& operator=(const StandardInputReplaced&) = delete;

private:
    int saved;
};

TEST(Console, ATerminalIsAConsoleAndAPipeIsNot)
{
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int follower = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(follower, 0);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    DWORD mode = 1;
    {
        StandardInputReplaced replaced(follower);
        EXPECT_EQ(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode), TRUE);
        EXPECT_EQ(mode, 0u);
    }
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    {
        StandardInputReplaced replaced(pipeEnds[0]);
        EXPECT_EQ(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    for (const int descriptor : {terminal, follower, pipeEnds[0], pipeEnds[1]}) {
        close(descriptor);
    }
}

TEST(Console, OnlyTheThreeStandardHandlesExist)
{
    EXPECT_NE(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE));
    EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    // The standard handles are numbered -10, -11 and -12, so -13 is the first number past them.
    EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-13)), INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    EXPECT_EQ(GetConsoleMode(INVALID_HANDLE_VALUE, &mode), FALSE);
    EXPECT_EQ(GetConsoleMode(nullptr, &mode), FALSE);
}

} // namespace
