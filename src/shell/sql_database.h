// One SQLite connection as the page's SQL facility uses it: statements with numbered parameters
// in, JSON rows out. Not thread-safe: the facility gives each connection its own thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

struct sqlite3;

namespace qb::shell {

class SqlDatabase {
  public:
    // Opens (creating it when missing) the file at `path`, or a private in-memory database for
    // ":memory:". The error is SQLite's message.
    static Result<SqlDatabase> open(const std::string& path);

    // Runs every statement of `sql`, each bound from `values` (see bind rules in the source).
    // Answers {rowsAffected, lastInsertId}.
    Result<Json> execute(std::string_view sql, const Json& values);
    // Like execute, but answers the rows of every statement, each an object in column order.
    Result<Json> select(std::string_view sql, const Json& values);

    // What the authorizer needs to tell the page's own statements from SQLite's inner ones.
    struct Guard {
        bool preparing = false;
    };

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    SqlDatabase(sqlite3* db, std::unique_ptr<Guard> guard) : guard_(std::move(guard)), db_(db) {}
    Result<Json> run(std::string_view sql, const Json& values, Json* rows);

    // Declared first so the connection, which points at it, is closed before it goes.
    std::unique_ptr<Guard> guard_;
    std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace qb::shell
