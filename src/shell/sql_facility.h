// The SQL database facility: the page loads a database by connection string and runs statements
// on it. One connection per (window, database), each with its own thread running its statements
// in the order they came.
//   load {db}                    -> db, once the connection is open
//   execute {db, query, values}  -> {rowsAffected, lastInsertId}
//   select {db, query, values}   -> [row objects in column order]
//   close {db?}                  -> whether a connection of this window was closed (all without db)
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/facility.h"

namespace qb::shell {

// Where a connection string points: "sqlite:NAME" is the file NAME in `folder`, and
// "sqlite::memory:" a private in-memory database (":memory:"). Only a bare file name is accepted:
// no folder part, no "..", no hidden name, no other scheme, so nothing the page sends can pick
// another file for the database to write.
Result<std::string> resolve_connection(std::string_view connection, const std::string& folder);

// `folder` is the application folder the database files live in (created on the first load).
std::unique_ptr<Facility> sql_facility(std::string folder);

}  // namespace qb::shell
