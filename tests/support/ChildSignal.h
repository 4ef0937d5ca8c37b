#pragma once
// The one way a test signals a child process. kill() with a process id of 0 or below reaches
// the whole process group, the test runner and its shell with it; a QProcess whose child has
// ended answers 0 for its id. So an id is checked before any signal goes out.

#include <gtest/gtest.h>

#include <sys/types.h>

class QProcess;

/// Sends Signal to Child while it runs; a failure naming Step when it has no id or has ended.
[[nodiscard]] ::testing::AssertionResult SignalChild(const QProcess& child, int signal, const char* step);

/// The same for a child of fork() that the caller has not reaped yet.
[[nodiscard]] ::testing::AssertionResult SignalChild(pid_t child, int signal, const char* step);
