#pragma once
// Turns the raw frames of a crash report into function, file and line. A frame's address
// belongs to the crashed process; its module and offset come from the report's memory
// map, and the same module loaded here (the report window is the same program) is asked
// through libbacktrace, from the debug information. Never used inside a signal handler.

#include <QString>
#include <QStringList>

#include <vector>

/// A file mapping of a process's memory map.
struct TModuleMapping
{
    quintptr Start = 0;
    quintptr End = 0;
    /// The module's load address: the start of the mapping of its file offset 0.
    quintptr Base = 0;
    bool Executable = false;
    QString Path;
};

struct TResolvedFrame
{
    quintptr Address = 0;
    /// The module's file name; empty when no mapping covers the address.
    QString Module;
    quintptr Offset = 0;
    QString Function;
    QString File;
    int Line = 0;
    /// The functions the compiler inlined this frame's code into, innermost first, each
    /// "<function> (<file>:<line>)".
    QStringList InlinedInto;
};

namespace CrashSymbolizer {

/// The file mappings of a /proc/<pid>/maps text.
std::vector<TModuleMapping> ParseMemoryMap(const QString& maps);
/// Resolves the frames of the process whose memory map is Map. Frames after the first are
/// return addresses; with FirstIsExact the first is the faulting instruction itself.
std::vector<TResolvedFrame> Resolve(const std::vector<quintptr>& addresses, const std::vector<TModuleMapping>& map,
                                    bool firstIsExact);
/// "#n 0x<address> <module>+0x<offset> <function> (<file>:<line>)", inlined callers on
/// further lines.
QString FrameLines(int index, const TResolvedFrame& frame);
/// FNV-1a over module names and offsets of the first ten frames with a module, as 8
/// hexadecimal digits: the same crash site gives the same ID.
QString CrashId(const std::vector<TResolvedFrame>& frames);
/// Whether Report still holds raw frames and its memory map.
bool IsRaw(const QString& report);
/// Report with the resolved call stack, its ID and the module list, without the memory map.
QString Symbolize(const QString& report);
/// Symbolizes the report file in place, whole; false when it cannot be read or written.
bool SymbolizeFile(const QString& path);

} // namespace CrashSymbolizer
