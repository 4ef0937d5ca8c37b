#pragma once
// A fault barrier for third-party parsers of untrusted files that have been seen to crash:
// the parser runs in a forked child process that hands its result back over a pipe, so a
// crash or a hang costs only the child. The work runs in a copy of the process in which
// only the forking thread goes on: it may allocate and call the parser, but must not wait
// for locks other threads may hold (no Qt objects, no logging, no format or locale
// look-ups); the parent turns the raw result into Qt values.

#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

enum class TIsolatedOutcome
{
    Finished, ///< the work returned and its whole output arrived
    Crashed,  ///< the child ended by a signal
    TimedOut, ///< the child was killed at the time limit
    Failed,   ///< the child could not be started, threw (also for want of memory), or wrote
              ///< more than kMaxIsolatedOutput
};

struct TIsolatedResult
{
    TIsolatedOutcome Outcome = TIsolatedOutcome::Failed;
    /// What the work appended; only with Finished.
    QByteArray Output;

    /// Why the result is missing, as the end of a German sentence ("das Lesen ist
    /// abgestürzt"); "" for Finished.
    QString FailureText(std::chrono::milliseconds limit) const;
};

/// A child writing more than this is taken as broken.
inline constexpr qsizetype kMaxIsolatedOutput = qsizetype(1) << 30;
/// What the child may allocate beyond the parent's size when it starts.
inline constexpr quint64 kIsolatedMemory = quint64(2) << 30;

/// Runs Work in a child process that may allocate Memory and waits at most Limit for it.
TIsolatedResult RunIsolated(const std::function<void(QByteArray& output)>& work, std::chrono::milliseconds limit,
                            quint64 memory = kIsolatedMemory);

/// The child's side of an answer: numbers and byte strings appended to its output.
class TIsolatedWriter
{
public:
    explicit TIsolatedWriter(QByteArray& output) : m_output(output) {}
    void Number(qint64 value);
    void Real(double value);
    void Bytes(const char* data, qint64 size);
    /// A zero-terminated text; null writes an empty one.
    void Text(const char* text);
    /// The bytes written so far.
    qsizetype Size() const { return m_output.size(); }

private:
    QByteArray& m_output;
};

/// An answer that does not read back as it was written.
VELMO_DECLARE_EXCEPTION(EIsolatedAnswer, Exception)

/// The parent's side: reads the values in the order they were written; a value that runs
/// past the end or out of its range raises EIsolatedAnswer.
class TIsolatedReader
{
public:
    explicit TIsolatedReader(QByteArray answer) : m_answer(std::move(answer)) {}
    qint64 Number(qint64 lowest, qint64 highest);
    double Real();
    QByteArray Bytes();
    /// Raises EIsolatedAnswer unless everything was read.
    void ExpectEnd() const;

private:
    void Take(void* target, qsizetype size);

    QByteArray m_answer;
    qsizetype m_pos = 0;
};
