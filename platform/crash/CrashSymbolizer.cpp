/*
 * Turns a raw crash report into a readable one: stack addresses become module offsets, function
 * names and source lines, and the memory map shrinks to a list of modules. SymbolizeFile reads the
 * file and Symbolize splits it, parses the map, resolves the frames and joins the text again. The
 * addresses come from the process that crashed, so each is made relative to its module and then
 * moved to where this process has loaded the same file, since libbacktrace looks up addresses of
 * its own process. A module not loaded here keeps just its name and offset.
 */
#include "platform/crash/CrashSymbolizer.h"

#include "platform/rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <backtrace.h>
#include <link.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

// These headings and labels must match what CrashHandler.cpp writes, character for character, or
// the parts of the report are not found.
const QString kCallStack = QStringLiteral("Call Stack :");
const QString kMemoryMap = QStringLiteral("Memory Map :");
const QString kMessage = QStringLiteral("Exception Message : ");
const QString kInstructionPointer = QStringLiteral("Instruction Pointer : ");
constexpr int kIdFrames = 10;

// The 1 asks for a state that several threads may use. Errors are dropped by the empty callback,
// so a failed lookup only leaves a frame without a name.
backtrace_state* State()
{
    // Made once; libbacktrace keeps it for the life of the process.
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
    return state;
}

// Resolves symbolic links, so that one file reached by two paths gets the same key. The result is
// empty when the file does not exist.
QString CanonicalPath(const char* path)
{
    return QFileInfo(QFile::decodeName(path)).canonicalFilePath();
}

/// The load address of each module of this process by its canonical path; the program
/// itself is the entry with the empty name.
std::map<QString, quintptr> LocalModuleBases()
{
    std::map<QString, quintptr> bases;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The lowest loaded segment, rounded down to a 4 KiB page, marks the module's start,
            // to match Base in ParseMemoryMap. A program linked at 0x400000 with a dlpi_addr of 0
            // starts at 0x400000; a library whose lowest address is 0 starts at dlpi_addr. The
            // initial value means that no segment was found.
            quintptr lowest = ~quintptr(0);
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
                    lowest = info->dlpi_phdr[i].p_vaddr;
            if (lowest == ~quintptr(0))
                return 0;
            const char* name = info->dlpi_name;
            const QString path = CanonicalPath(name != nullptr && name[0] != '\0' ? name : "/proc/self/exe");
            if (!path.isEmpty())
                (*static_cast<std::map<QString, quintptr>*>(data))
                    .emplace(path, info->dlpi_addr + (lowest & ~quintptr(0xfff)));
            return 0;
        },
        &bases);
    return bases;
}

const TModuleMapping* FindMapping(const std::vector<TModuleMapping>& map, quintptr address)
{
    // End is exclusive: the mapping 1000-2000 holds 0x1fff but not 0x2000.
    for (const TModuleMapping& mapping : map)
        if (address >= mapping.Start && address < mapping.End)
            return &mapping;
    return nullptr;
}

QString Location(const TResolvedFrame& frame)
{
    return frame.File.isEmpty() ? QString() : QStringLiteral(" (%1:%2)").arg(frame.File).arg(frame.Line);
}

/// libbacktrace reports the innermost inlined function first.
void LookUp(quintptr pc, TResolvedFrame& frame)
{
    backtrace_pcinfo(
        State(), pc,
        [](void* data, uintptr_t, const char* file, int line, const char* function) {
            auto& resolved = *static_cast<TResolvedFrame*>(data);
            if (function == nullptr && file == nullptr)
                return 0;
            TResolvedFrame found;
            found.Function = DemangledName(function);
            found.File = file != nullptr ? QFileInfo(QString::fromUtf8(file)).fileName() : QString();
            found.Line = line;
            // The callback runs once for each inlined level. The first result fills the frame
            // itself; later ones are the functions it was inlined into.
            if (resolved.Function.isEmpty() && resolved.File.isEmpty()) {
                resolved.Function = found.Function;
                resolved.File = found.File;
                resolved.Line = found.Line;
            } else
                resolved.InlinedInto << found.Function + Location(found);
            return 0;
        },
        [](void*, const char*, int) {}, &frame);
    // Without a function name from the debug information, the symbol table may still give one; it
    // has no file or line to offer.
    if (!frame.Function.isEmpty())
        return;
    backtrace_syminfo(
        State(), pc,
        [](void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
            static_cast<TResolvedFrame*>(data)->Function = DemangledName(symbol);
        },
        [](void*, const char*, int) {}, &frame);
}

QString Hex(quintptr value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

struct TRawReport
{
    QStringList Before;
    std::vector<quintptr> Frames;
    QStringList Map;
    // Set when the report has an "Instruction Pointer" line, as a signal's report does; frame #0
    // is then taken as the instruction itself and not as a return address.
    bool FirstIsExact = false;
};

TRawReport ParseRawReport(const QString& report)
{
    TRawReport raw;
    const QStringList lines = report.split(u'\n');
    int i = 0;
    for (; i < lines.size() && lines[i] != kCallStack; ++i) {
        raw.Before << lines[i];
        raw.FirstIsExact = raw.FirstIsExact || lines[i].startsWith(kInstructionPointer);
    }
    // Steps over the heading first. In "#3 0x7f12" the second word is the address, and base 16
    // accepts its "0x".
    for (++i; i < lines.size() && lines[i].startsWith(u'#'); ++i)
        raw.Frames.push_back(lines[i].section(u' ', 1, 1).toULongLong(nullptr, 16));
    // Lines between the frames and the map are kept with those before the stack, so they move
    // above it in the result.
    for (; i < lines.size() && lines[i] != kMemoryMap; ++i)
        raw.Before << lines[i];
    raw.Map = lines.mid(i + 1);
    return raw;
}

QStringList ModuleLines(const std::vector<TModuleMapping>& map)
{
    QStringList lines;
    QStringList seen;
    // A module usually has several mappings; only its first executable one gives a line, which
    // also leaves out mapped data files.
    for (const TModuleMapping& mapping : map)
        if (mapping.Executable && !seen.contains(mapping.Path)) {
            seen << mapping.Path;
            lines << Hex(mapping.Base) + u' ' + mapping.Path;
        }
    return lines;
}

} // namespace

namespace CrashSymbolizer {

std::vector<TModuleMapping> ParseMemoryMap(const QString& maps)
{
    // "start-end perms offset dev inode path", sorted by address. A module's load starts
    // with the mapping of its file offset 0; a file may be mapped more than once.
    std::vector<TModuleMapping> mappings;
    std::map<QString, quintptr> bases;
    for (const QString& line : maps.split(u'\n')) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // Anonymous memory has no sixth field, and entries such as [stack] do not start with a
        // slash; neither belongs to a file.
        if (fields.size() < 6 || !fields[5].startsWith(u'/'))
            continue;
        TModuleMapping mapping;
        mapping.Start = fields[0].section(u'-', 0, 0).toULongLong(nullptr, 16);
        mapping.End = fields[0].section(u'-', 1, 1).toULongLong(nullptr, 16);
        mapping.Executable = fields[1].contains(u'x');
        // The split also cut paths that contain blanks, so the pieces are joined again.
        mapping.Path = fields.mid(5).join(u' ');
        const quintptr fileOffset = fields[2].toULongLong(nullptr, 16);
        // If the first mapping seen of a file is not at offset 0, the base is worked out: start
        // 0x5000 with offset 0x2000 gives 0x3000. Later mappings with other offsets keep the base
        // already found.
        if (fileOffset == 0 || !bases.contains(mapping.Path))
            bases[mapping.Path] = mapping.Start - fileOffset;
        mapping.Base = bases[mapping.Path];
        mappings.push_back(mapping);
    }
    return mappings;
}

std::vector<TResolvedFrame> Resolve(const std::vector<quintptr>& addresses, const std::vector<TModuleMapping>& map,
                                    bool firstIsExact)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    // Read anew on each call, since modules may have been loaded or unloaded in between.
    const std::map<QString, quintptr> localBases = LocalModuleBases();
    std::vector<TResolvedFrame> frames;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        TResolvedFrame frame;
        frame.Address = addresses[i];
        // An address outside the mapped files keeps only its number, and CrashId passes over it.
        if (const TModuleMapping* mapping = FindMapping(map, frame.Address)) {
            frame.Module = QFileInfo(mapping->Path).fileName();
            frame.Offset = frame.Address - mapping->Base;
            const auto local = localBases.find(QFileInfo(mapping->Path).canonicalFilePath());
            // A return address points behind its call, which may be the next line.
            if (local != localBases.end())
                LookUp(local->second + frame.Offset - (i == 0 && firstIsExact ? 0 : 1), frame);
        }
        frames.push_back(frame);
    }
    return frames;
}

// Gives for example "#2 0x7f10001234 libx.so+0x1234 Run() (run.cpp:12)"; parts that were not found
// are left out.
QString FrameLines(int index, const TResolvedFrame& frame)
{
    QString text = QStringLiteral("#%1 %2").arg(index).arg(Hex(frame.Address));
    if (!frame.Module.isEmpty())
        text += u' ' + frame.Module + u'+' + Hex(frame.Offset);
    if (!frame.Function.isEmpty())
        text += u' ' + frame.Function;
    text += Location(frame);
    for (const QString& caller : frame.InlinedInto)
        text += QStringLiteral("\n    inlined into ") + caller;
    return text;
}

// A 32-bit FNV-1a hash over module names and offsets. Absolute addresses stay out because they
// change with each random load address, so the same crash in the same binaries keeps its ID.
// Changing the hashed text or kIdFrames gives known crashes new IDs.
QString CrashId(const std::vector<TResolvedFrame>& frames)
{
    quint32 hash = 2166136261u;
    int used = 0;
    for (const TResolvedFrame& frame : frames) {
        if (frame.Module.isEmpty())
            continue;
        for (const char byte : (frame.Module + u'+' + Hex(frame.Offset) + u'\n').toUtf8()) {
            hash ^= quint8(byte);
            hash *= 16777619u;
        }
        // Only frames with a module count towards the limit; a shorter stack uses what it has.
        if (++used == kIdFrames)
            break;
    }
    // Padded to 8 digits, so 0xab becomes "000000AB".
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0')).toUpper();
}

bool IsRaw(const QString& report)
{
    // The heading must fill a whole line. The result of Symbolize has "Modules :" in its place,
    // which is how a finished report is told from a raw one.
    return report.contains(u'\n' + kMemoryMap + u'\n');
}

QString Symbolize(const QString& report)
{
    if (!IsRaw(report))
        return report;
    const TRawReport raw = ParseRawReport(report);
    const std::vector<TModuleMapping> map = ParseMemoryMap(raw.Map.join(u'\n'));
    const std::vector<TResolvedFrame> frames = Resolve(raw.Frames, map, raw.FirstIsExact);
    QStringList lines;
    for (const QString& line : raw.Before) {
        lines << line;
        // The ID goes directly below the message, which is why the frames are resolved before the
        // first line is put out.
        if (line.startsWith(kMessage))
            lines << QStringLiteral("Exception ID : ") + CrashId(frames);
    }
    lines << kCallStack;
    for (std::size_t i = 0; i < frames.size(); ++i)
        lines << FrameLines(int(i), frames[i]);
    lines << QStringLiteral("Modules :") << ModuleLines(map);
    return lines.join(u'\n') + u'\n';
}

bool SymbolizeFile(const QString& path)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QString report = QString::fromUtf8(input.readAll());
    input.close();
    // Nothing is left to do, which counts as success.
    if (!IsRaw(report))
        return true;
    // QSaveFile writes to a temporary file and replaces the report only at commit(), which is
    // reached only after a complete write. When a step fails, the raw report stays as it was.
    QSaveFile output(path);
    const QByteArray text = Symbolize(report).toUtf8();
    return output.open(QIODevice::WriteOnly) && output.write(text) == text.size() && output.commit();
}

} // namespace CrashSymbolizer
