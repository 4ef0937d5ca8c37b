#pragma once
// The bookings database's schema (tables, views and the three online-banking kinds), which
// travels inside the program as a resource.

#include <QString>

class Schema
{
public:
    Schema() = delete;
    /// The SQL that makes a new, empty bookings database.
    static QString BookingsSql();
    /// Makes a new bookings database at Path with owner-only permissions; DbError when the
    /// file exists or cannot be made.
    static void CreateBookingsDatabase(const QString& path);
};
