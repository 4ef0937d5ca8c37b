#pragma once
// The language module: the file "velmo.de" beside the program (UTF-8 JSON, {"Version":
// "a.b.c.d", "Texts": {"<English>": "<German>", ...}}) translates the framework's user
// texts. It is used only when its version equals the program's, so a stale module never
// mixes with a newer program; otherwise the English texts stay. Nothing is ever shown.

#include <QString>

class TVersion;

/// The module beside the program file, once at start (after the certificate switch).
void LoadLanguageModule();
/// The same for a given module file and program version; a module installed earlier is
/// removed first.
void LoadLanguageModuleFrom(const QString& moduleFile, const TVersion& programVersion);
/// The program file's path with a final ".exe" removed (case ignored) and ".de" appended.
QString LanguageModuleFileName(const QString& programFile);
/// The loaded module's text for Text, or Text itself.
QString LoadResString(const char* text);
