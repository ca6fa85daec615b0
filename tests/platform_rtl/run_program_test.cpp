// Starting other programs: what they are given, what they print, and the bounded wait for their end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/rtl/run_program.h"

namespace {

TEST(RunProgram, CapturesBothStreamsInTheFolderAndKillsAProgramPastItsTime) {
  // The shell's read fails only at the end of input, so no-input shows that the program is not
  // left waiting on the test's own standard input.
  EXPECT_EQ(IERunProgramCaptured({"sh", "-c", "pwd; echo err >&2; read x || echo no-input"}, "/tmp", 20000),
            "/tmp\nerr\nno-input\n");
  // A program that cannot be started gives empty output, not an exception.
  EXPECT_EQ(IERunProgramCaptured({"pixmora-no-such-program"}, std::string(), 20000), "");
  // The group goes: a child the program started holds no pipe open past the time-out.
  const auto start = std::chrono::steady_clock::now();
  // Text printed before the kill is kept, though both sleeps would go on for 60 seconds.
  EXPECT_EQ(IERunProgramCaptured({"sh", "-c", "echo begun; sleep 60 & sleep 60"}, std::string(), 300), "begun\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(RunProgram, WaitOrKillGivesTheStatusOfAnEndedProgramAndKillsOneThatGoesOn) {
  // Exit is compared only when Killed is false.
  struct TCase {
    const char* Script;
    bool Killed;
    int Exit;
  };
  for (const TCase c : {TCase{"exit 3", false, 3}, TCase{"sleep 60", true, 0}}) {
    SCOPED_TRACE(c.Script);
    int error = -1;
    const pid_t pid = IESpawnProgram({"sh", "-c", c.Script}, TIESpawnOptions(), error);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(error, 0);
    const auto start = std::chrono::steady_clock::now();
    // The long limit leaves exit 3 ample time; the short one runs out during the sleep.
    const int status = IEWaitOrKill(pid, c.Killed ? 200 : 20000, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    if (c.Killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.Exit);
    }
    // With the child already collected, waitpid finds no such process and gives -1.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // reaped
  }
  int error = 0;
  // The missing program is reported by the call itself, not by a child's exit status.
  EXPECT_EQ(IESpawnProgram({"pixmora-no-such-program"}, TIESpawnOptions(), error), -1);
  EXPECT_EQ(error, ENOENT);
}

} // namespace
