#pragma once
// Root ignores permission bits, and CI runs as root: a check that needs "access denied"
// runs in a child process that has dropped to the unprivileged uid and gid 65534.

#include <functional>

/// The uid and gid the child takes.
constexpr unsigned UnprivilegedId = 65534;

/// Runs Check in a child process as uid 65534 (directly when not root) and returns its
/// result, or -1 when the child died. Check must not need the parent's other threads.
int RunUnprivileged(const std::function<int()>& check);
/// Makes the test root passable for uid 65534 (it is made with mode 0700).
void OpenTestRootToOthers();
