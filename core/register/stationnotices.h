#pragma once

#include <QString>

class Connection;

// How the stations of one server learn of each other's saves: a trigger on bangdan sends the
// 票号 of every ticket written, inserted or deleted as a notice on one channel, and each
// station's register listens there. A SQLite file has one station and no notices.
namespace stationnotices {

// The channel the notices go to.
QString channel();

// Makes the trigger, on a server's schema (the caller's transaction). Throws DatabaseError.
void add(Connection &connection);

}  // namespace stationnotices
