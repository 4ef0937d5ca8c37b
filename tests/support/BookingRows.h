#pragma once
// Bookings written straight into the table, for fixtures that set up a database before the
// program reads it.

#include <QVariantMap>

class Connection;

/// Inserts a row into Buchungen: Base with the columns of Values put over it, each bound
/// by name. Returns the new row's ID.
int InsertBooking(Connection& db, const QVariantMap& base, const QVariantMap& values = {});
