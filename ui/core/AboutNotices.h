#pragma once
// The about box's additional notices: the libraries the program runs on, with the versions
// loaded at run time, and the licence of the program's pictures.

#include <QString>

/// One line per library ("Qt 6.4.2", "SQLite 3.40.1", ...), then the pictures' licence.
QString AboutNotices();
