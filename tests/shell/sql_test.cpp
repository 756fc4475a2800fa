/*
 * Exercises the SQL facility through its asynchronous entry point, from connection strings to
 * statements, parameters and transactions. The fixture starts an operation for a named window and
 * turns its callback into a future; the blocking helpers then wait on that future and unpack the
 * JSON or the error text. Connections belong to a pair of window and database string, so a test
 * must `load` a database for a window before running statements there. Each test has its own
 * temporary directory, and the application folder lies one level inside it.
 */
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/sql_facility.h"
#include "support/temp_dir.h"

namespace qb::shell {
namespace {

// Gives each test a fresh facility, with `main` and `test.db` as the defaults. Helpers that return
// a value can only use EXPECT, since a fatal ASSERT needs a void function, so a failed statement
// yields a null Json and the test carries on.
class SqlTest : public ::testing::Test {
  protected:
    Result<Json> call(const std::string& op, Json args, const std::string& window = "main") {
        // There is no time limit here: an operation that never calls back hangs the test instead
        // of failing it.
        return call_async(op, std::move(args), window).get();
    }
    std::future<Result<Json>> call_async(const std::string& op, Json args,
                                         const std::string& window = "main") {
        // The callback shares ownership of the promise, which keeps it alive until the answer
        // comes, after this function has returned. A second answer to the same call would make
        // `set_value` throw.
        auto p = std::make_shared<std::promise<Result<Json>>>();
        sql->start(op, window, std::move(args), app, runtime,
                   [p](Result<Json> r) { p->set_value(std::move(r)); });
        // The answer may already have been set by now; the shared state holds it until the future
        // is read.
        return p->get_future();
    }
    Json exec(const std::string& query, Json values = Json::array(),
              const std::string& window = "main", const std::string& db = "sqlite:test.db") {
        auto r = call("execute", {{"db", db}, {"query", query}, {"values", values}}, window);
        EXPECT_TRUE(r.ok()) << query << ": " << r.error_text();
        return r.ok() ? r.value() : Json();
    }
    Json rows(const std::string& query, Json values = Json::array(),
              const std::string& window = "main", const std::string& db = "sqlite:test.db") {
        auto r = call("select", {{"db", db}, {"query", query}, {"values", values}}, window);
        EXPECT_TRUE(r.ok()) << query << ": " << r.error_text();
        return r.ok() ? r.value() : Json();
    }
    std::string rejection(const std::string& op, Json args, const std::string& window = "main") {
        auto r = call(op, std::move(args), window);
        // An operation that unexpectedly succeeds comes back as "(answered …)", so a comparison
        // with an error text fails and shows what was answered. The parameter count test also uses
        // this form to check a success.
        return r.ok() ? "(answered " + r.value().dump() + ")" : r.error_text();
    }
    void load(const std::string& window = "main", const std::string& db = "sqlite:test.db") {
        auto r = call("load", {{"db", db}}, window);
        // ASSERT leaves only this helper, not the calling test, so later statements still run
        // after a failed load.
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_EQ(r.value(), db);
    }

    // Order matters: `folder` is built from `dir`, and `sql` from `folder`. Destruction runs
    // backwards, so the facility goes first, while the runtime, the app and the directory still
    // exist.
    test::TempDir dir;
    std::string folder = dir / "app";
    App app;
    Runtime runtime;
    std::unique_ptr<Facility> sql = sql_facility(folder);
};

TEST(SqlConnectionString, only_bare_names_in_the_application_folder_or_memory_resolve) {
    EXPECT_EQ(resolve_connection("sqlite:quillbox.db", "/app").value(), "/app/quillbox.db");
    EXPECT_EQ(resolve_connection("sqlite:砚帆-1.db", "/app").value(), "/app/砚帆-1.db");
    EXPECT_EQ(resolve_connection("sqlite::memory:", "/app").value(), ":memory:");
    // The part after `sqlite:` has to be a single visible file name: separators, dot names, nested
    // schemes, `~` and control characters are refused, and the scheme itself is case-sensitive.
    for (const char* bad :
         {"sqlite:../quillbox.db", "sqlite:/etc/passwd", "sqlite:a/b.db", "sqlite:..", "sqlite:.",
          "sqlite:.hidden.db", "sqlite:", "quillbox.db", "file:quillbox.db",
          "sqlite:file:x.db?mode=rwc", "sqlite:a\\b.db", "sqlite:~/x.db", "mysql://h/db",
          "sqlite:a\nb.db", "SQLITE:quillbox.db"}) {
        auto r = resolve_connection(bad, "/app");
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_TRUE(r.error_text().starts_with("数据库连接串无效")) << r.error_text();
    }
    // The explicit length of 13 keeps the NUL inside the string; a plain literal would end at
    // `sqlite:a` and test a different name.
    EXPECT_FALSE(resolve_connection(std::string("sqlite:a\0b.db", 13), "/app").ok());
}

TEST_F(SqlTest, refuses_traversal_before_touching_the_disk) {
    EXPECT_TRUE(rejection("load", {{"db", "sqlite:../escape.db"}}).starts_with("数据库连接串无效"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.db"));
    // The folder itself must not appear either, so the string has to be resolved before any
    // directory is created. Followed literally, `../escape.db` from `app` would land beside it,
    // which is the path checked above.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SqlTest, loads_the_file_in_the_application_folder_and_runs_statements) {
    load();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/test.db"));
    EXPECT_EQ(rows("PRAGMA journal_mode=WAL"), Json::parse(R"([{"journal_mode":"wal"}])"));
    // A text of several statements runs them all.
    exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b INTEGER); "
        "CREATE INDEX idx_t_b ON t (b);");
    // The index comes from the second statement of the text, so finding it proves that execution
    // went past the first semicolon. An INTEGER PRIMARY KEY is the rowid itself and adds no index
    // of its own.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index'"),
              Json::parse(R"([{"name":"idx_t_b"}])"));
    auto r = exec("INSERT INTO t (a, b) VALUES ($1, $2), ($3, $4)", {"x", 1, "y", 2});
    EXPECT_EQ(r, Json::parse(R"({"rowsAffected":2,"lastInsertId":2})"));
    EXPECT_EQ(exec("UPDATE t SET b = b + 10")["rowsAffected"], 2);
    // Column order is the statement's, not alphabetical.
    EXPECT_EQ(rows("SELECT b, a, id FROM t ORDER BY id").dump(),
              R"([{"b":11,"a":"x","id":1},{"b":12,"a":"y","id":2}])");
    // SQLite's change counter is left alone by statements other than INSERT, UPDATE and DELETE, so
    // the 2 from the UPDATE must not be reported again here.
    EXPECT_EQ(exec("CREATE TABLE u (x)")["rowsAffected"], 0);
}

TEST_F(SqlTest, numbered_parameters_bind_by_their_number_not_their_order) {
    load();
    exec("CREATE TABLE kv (k TEXT, v INTEGER)");
    // SQLite treats `$2` as a name and numbers names by first appearance, which would make `$2`
    // parameter 1. Bound that way, "key" would land in `v`; bound by the written number, `v` gets
    // 7 and `k` gets "key".
    exec("INSERT INTO kv (v, k) VALUES ($2, $1)", {"key", 7});
    EXPECT_EQ(rows("SELECT k, v FROM kv"), Json::parse(R"([{"k":"key","v":7}])"));
    // Reused and out-of-order numbers, and plain `?` by position.
    EXPECT_EQ(rows("SELECT $3 AS c, $1 AS a, $3 AS c2, $2 AS b", {"a", "b", "c"}).dump(),
              R"([{"c":"c","a":"a","c2":"c","b":"b"}])");
    EXPECT_EQ(rows("SELECT ? AS one, ? AS two", {1, 2}).dump(), R"([{"one":1,"two":2}])");
    EXPECT_EQ(rows("SELECT ?2 AS two, ?1 AS one", {1, 2}).dump(), R"([{"two":2,"one":1}])");
}

TEST_F(SqlTest, a_parameter_count_mismatch_rejects_and_writes_nothing) {
    load();
    exec("CREATE TABLE t (a, b)");
    const auto mismatch = [&](const std::string& q, Json values) {
        return rejection("execute", {{"db", "sqlite:test.db"}, {"query", q}, {"values", values}});
    };
    EXPECT_EQ(mismatch("INSERT INTO t VALUES ($1, $2)", {1}),
              "SQL 参数个数不符：语句用到 2 个，收到 1 个");
    EXPECT_EQ(mismatch("INSERT INTO t VALUES ($1, $2)", {1, 2, 3}),
              "SQL 参数个数不符：语句用到 2 个，收到 3 个");
    // An unused number below the highest is no mismatch: the values are numbered, not counted.
    EXPECT_EQ(mismatch("INSERT INTO t VALUES ($1, $3)", {1, 2, 3}),
              R"((answered {"rowsAffected":1,"lastInsertId":1}))");
    EXPECT_EQ(mismatch("INSERT INTO t VALUES (1, 2)", {1}),
              "SQL 参数个数不符：语句用到 0 个，收到 1 个");
    // A name without a number cannot be matched to a position in the list, so it is refused
    // although one value was sent for one parameter.
    EXPECT_TRUE(mismatch("INSERT INTO t VALUES (:name, 2)", {1}).starts_with("SQL 参数 :name"));
    // The single row is the one from `($1, $3)`; every refused INSERT left the table as it was.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":1}])"));
}

TEST_F(SqlTest, values_keep_their_type_and_every_byte) {
    load();
    exec("CREATE TABLE v (x)");
    // Nine bytes: `a`, NUL, `b`, four for the emoji, a newline and a quote. The length is given
    // because the literal would otherwise end at the NUL.
    const std::string nul_emoji("a\0b😀\n\"", 9);
    const Json values = {
        9223372036854775807LL,
        Json(std::int64_t(-9223372036854775807LL - 1)),
        1700000000123LL,
        0.5,
        true,
        false,
        nullptr,
        nul_emoji,
        Json::binary({0, 255, 7}),
        Json::binary({}),
        Json{{"k", "值"}},
        Json::array({"x", 1000}),
    };
    // Each value gets a list of its own, so an array such as `["x",1000]` is bound as one
    // parameter instead of two.
    for (const auto& v : values) exec("INSERT INTO v (x) VALUES ($1)", Json::array({v}));
    auto got = rows("SELECT typeof(x) AS t, x FROM v ORDER BY rowid");
    ASSERT_EQ(got.size(), values.size());
    // Booleans are stored as integers, and objects and mixed arrays as JSON text. The empty binary
    // stays a blob and does not turn into null.
    const char* types[] = {"integer", "integer", "integer", "real", "integer", "integer",
                           "null",    "text",    "blob",    "blob", "text",    "text"};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(got[i]["t"], types[i]) << i;
    // The numbers cross as exact digits.
    const std::string text = got.dump();
    EXPECT_NE(text.find("9223372036854775807"), std::string::npos);
    EXPECT_NE(text.find("-9223372036854775808"), std::string::npos);
    EXPECT_EQ(got[2]["x"], 1700000000123LL);
    EXPECT_EQ(got[4]["x"], 1);
    EXPECT_EQ(got[5]["x"], 0);
    EXPECT_EQ(got[7]["x"].get<std::string>(), nul_emoji);
    // Blobs come back as lists of byte values, since JSON text has no binary type.
    EXPECT_EQ(got[8]["x"], Json::array({0, 255, 7}));
    EXPECT_EQ(got[9]["x"], Json::array());
    EXPECT_EQ(got[10]["x"], R"({"k":"值"})");
    EXPECT_EQ(got[11]["x"], R"(["x",1000])");
    // A list of small numbers is still a list of numbers when it is the values themselves.
    EXPECT_EQ(rows("SELECT $1 + $2 AS s", Json::binary({2, 3})), Json::parse(R"([{"s":5}])"));
}

TEST_F(SqlTest, errors_reject_with_sqlites_message) {
    load();
    EXPECT_EQ(rejection("select", {{"db", "sqlite:test.db"}, {"query", "SELECT * FROM nope"}}),
              "no such table: nope");
    EXPECT_EQ(rejection("execute", {{"db", "sqlite:test.db"}, {"query", "CREATE TABLE"}}),
              "incomplete input");
    exec("CREATE TABLE u (id TEXT PRIMARY KEY)");
    exec("INSERT INTO u VALUES ('a')");
    EXPECT_EQ(
        rejection("execute", {{"db", "sqlite:test.db"}, {"query", "INSERT INTO u VALUES ('a')"}}),
        "UNIQUE constraint failed: u.id");
    // A valid connection string is not enough: `select` does not open a database on demand, it
    // needs an earlier `load`.
    EXPECT_EQ(rejection("select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}),
              "数据库未加载：sqlite:other.db");
    EXPECT_EQ(rejection("select", {{"db", "sqlite:test.db"}}), "sql/select 需要文本参数 `query`");
}

TEST_F(SqlTest, no_statement_reaches_a_file_outside_the_application_folder) {
    load();
    exec("CREATE TABLE t (x)");
    const std::string elsewhere = dir / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    struct Case {
        std::string query;
        Json values;
        std::string refusal;
    } cases[] = {
        {"ATTACH DATABASE '" + elsewhere + "/x.db' AS x", Json::array(), "not authorized"},
        {"ATTACH DATABASE ? AS x", Json::array({elsewhere + "/x.db"}), "not authorized"},
        {"ATTACH DATABASE '' AS x", Json::array(), "not authorized"},
        {"DETACH DATABASE main", Json::array(), "not authorized"},
        // VACUUM INTO is refused as it runs, where SQLite's text is its runtime one.
        {"VACUUM INTO '" + elsewhere + "/y.db'", Json::array(), "authorization denied"},
        {"VACUUM INTO ?", Json::array({elsewhere + "/y.db"}), "authorization denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection("execute",
                            {{"db", "sqlite:test.db"}, {"query", c.query}, {"values", c.values}}),
                  c.refusal)
            << c.query;
    // The error text alone would not show that nothing was written first, so the target directory
    // is checked for leftover files.
    EXPECT_TRUE(test::file_names(elsewhere).empty());
    // A plain VACUUM compacts the application's own file and stays allowed.
    exec("VACUUM");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), Json::array({{{"n", 0}}}));
}

TEST_F(SqlTest, statements_of_one_connection_run_in_the_order_they_came) {
    const std::string mem = "sqlite::memory:";
    load("main", mem);
    exec("CREATE TABLE seq (n INTEGER)", Json::array(), "main", mem);
    // All 200 inserts are started before any answer is awaited, so they can queue up; waiting
    // after each one would force the order and prove nothing.
    std::vector<std::future<Result<Json>>> pending;
    for (int i = 0; i < 200; ++i)
        pending.push_back(call_async(
            "execute", {{"db", mem}, {"query", "INSERT INTO seq VALUES ($1)"}, {"values", {i}}}));
    for (auto& p : pending) ASSERT_TRUE(p.get().ok());
    auto got = rows("SELECT n FROM seq ORDER BY rowid", Json::array(), "main", mem);
    ASSERT_EQ(got.size(), 200u);
    // Rowids grow with each insert, so row i holding i means the statements ran in the order they
    // were started.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(got[i]["n"], i);
}

TEST_F(SqlTest, two_windows_share_one_file_under_wal_with_a_busy_timeout) {
    load("main");
    load("pet");
    load("update");
    for (const char* w : {"main", "pet", "update"}) {
        exec("PRAGMA journal_mode=WAL", Json::array(), w);
        exec("PRAGMA busy_timeout=8000", Json::array(), w);
    }
    exec("CREATE TABLE shared (who TEXT)", Json::array(), "main");
    // IMMEDIATE takes the write lock at once, and the transaction stays open between calls until
    // the COMMIT below.
    exec("BEGIN IMMEDIATE; INSERT INTO shared VALUES ('main');", Json::array(), "main");
    // The pet window's write waits for the main window's transaction instead of failing.
    auto waiting = call_async("execute",
                              {{"db", "sqlite:test.db"},
                               {"query", "INSERT INTO shared VALUES ('pet')"},
                               {"values", Json::array()}},
                              "pet");
    // 300 ms is far below the 8000 ms busy timeout, so a write that is still pending is waiting
    // for the lock and has neither failed nor finished.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Readers are not blocked by the writer under WAL.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM shared", Json::array(), "update"),
              Json::parse(R"([{"n":0}])"));
    // This has to run while the pet window's write is still waiting. If the windows shared one
    // queue, the COMMIT would sit behind the very statement that needs it.
    exec("COMMIT", Json::array(), "main");
    ASSERT_TRUE(waiting.get().ok());
    EXPECT_EQ(rows("SELECT who FROM shared ORDER BY rowid", Json::array(), "main"),
              Json::parse(R"([{"who":"main"},{"who":"pet"}])"));
}

TEST_F(SqlTest, memory_databases_are_private_and_close_forgets_the_connection) {
    load("main", "sqlite::memory:");
    // The same string in another window opens a second, empty database, which is why `pet` does
    // not see the table `m`.
    load("pet", "sqlite::memory:");
    exec("CREATE TABLE m (x)", Json::array(), "main", "sqlite::memory:");
    EXPECT_EQ(rejection("select", {{"db", "sqlite::memory:"}, {"query", "SELECT * FROM m"}}, "pet"),
              "no such table: m");
    EXPECT_EQ(call("close", {{"db", "sqlite::memory:"}}).value(), true);
    // Closing again is not an error; false says there was no connection left to close.
    EXPECT_EQ(call("close", {{"db", "sqlite::memory:"}}).value(), false);
    EXPECT_TRUE(rejection("select", {{"db", "sqlite::memory:"}, {"query", "SELECT 1"}})
                    .starts_with("数据库未加载"));
    // A file database comes back with its rows after close and load.
    load();
    exec("CREATE TABLE keep (x); INSERT INTO keep VALUES (1);");
    // Here `db` is left out. The memory database of this window is already closed, which leaves
    // test.db as its open connection.
    EXPECT_EQ(call("close", Json::object()).value(), true);
    load();
    EXPECT_EQ(rows("SELECT x FROM keep"), Json::parse(R"([{"x":1}])"));
}

}  // namespace
}  // namespace qb::shell
