/*
 * Serves the page's database calls by giving each pair of window and connection string its own
 * thread, which holds the SQLite handle. A call is checked on the caller's thread, then queued as
 * a job that runs and answers on the connection's thread. A load has to come first, since execute
 * and select only look a connection up. The facility's lock guards the map of connections, and
 * each connection's own lock guards its queue and flags.
 */
#include "shell/sql_facility.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/text.h"
#include "shell/sql_database.h"

namespace qb::shell {

namespace {

constexpr std::string_view kScheme = "sqlite:";
constexpr std::string_view kMemory = ":memory:";

// One open database with the thread that owns it. The thread opens the database, runs the jobs
// in order and, once closed, finishes the queued ones and closes the database.
class Connection {
  public:
    using Job = std::function<void(Result<SqlDatabase>& db)>;

    // The thread is detached and its lambda shares ownership, so the connection outlives its map
    // entry until serve returns.
    static std::shared_ptr<Connection> start(std::string path) {
        auto c = std::shared_ptr<Connection>(new Connection());
        std::thread([c, path = std::move(path)] { c->serve(path); }).detach();
        return c;
    }

    void post(Job job) {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
        cv_.notify_one();
    }

    void close() {
        std::lock_guard lock(mu_);
        closing_ = true;
        cv_.notify_one();
    }

    bool wait_closed(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, deadline, [&] { return closed_; });
    }

  private:
    Connection() = default;

    void serve(const std::string& path) {
        Result<SqlDatabase> db = SqlDatabase::open(path);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                // Waking with no job means closing, since the wait ends only for a job or the
                // closing flag. Testing the queue and not the flag lets jobs queued before close
                // still run.
                if (jobs_.empty())
                    break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so a long statement does not hold up post or close, and a job
            // may itself call close, as forget does.
            job(db);
        }
        // The handle goes before the flag is set, so a true answer from wait_closed means the
        // database has been let go.
        db = error("closed");  // closes the handle
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    bool closed_ = false;
};

bool bare_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.' || !is_valid_utf8(name))
        return false;
    // Unsigned, because the bytes of a non-ASCII UTF-8 name would be negative in a signed char and
    // fail the test against 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// Answers a pointer into args, good only while args lives, or null when args is no object, the key
// is missing or its value is not text.
const Json* text_arg(const Json& args, const char* key) {
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? &*it : nullptr;
}

class SqlFacility : public Facility {
  public:
    explicit SqlFacility(std::string folder) : folder_(std::move(folder)) {}

    std::string_view name() const override { return "sql"; }

    void start(std::string op, std::string window, Json args, App&, Runtime&,
               Answer done) override {
        const Json* db = text_arg(args, "db");
        if (op == "close")
            return done(close(window, db));
        if (op != "load" && op != "execute" && op != "select")
            return done(error(fill("shell call sql/{} not found", op)));
        if (!db)
            return done(error(fill("sql/{} 需要文本参数 `db`", op)));
        const std::string conn = db->get<std::string>();
        if (op == "load")
            return load(window, conn, std::move(done));

        const Json* query = text_arg(args, "query");
        if (!query)
            return done(error(fill("sql/{} 需要文本参数 `query`", op)));
        auto c = find(window, conn);
        if (!c)
            return done(error(fill("数据库未加载：{}", conn)));
        const bool select = op == "select";
        // The job runs after this call has returned, so it owns its copies of the statement and
        // the values; missing values become null.
        c->post([select, sql = query->get<std::string>(),
                 values = args.value("values", Json(nullptr)),
                 done = std::move(done)](Result<SqlDatabase>& db) {
            if (!db.ok())
                return done(db.error());
            done(select ? db->select(sql, values) : db->execute(sql, values));
        });
    }

    void window_closed(std::string_view label) override { close(std::string(label), nullptr); }

    void stop() override {
        std::map<Key, std::shared_ptr<Connection>> all;
        {
            // Only the swap happens under the lock: a load job still running may need it in
            // forget, and holding it through the waits below would stall that job.
            std::lock_guard lock(mu_);
            all.swap(open_);
        }
        // Closing checkpoints the write-ahead log; a stuck statement must not hold the exit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // All are told to close before the first wait, so they wind down side by side and share
        // the one deadline of two seconds.
        for (auto& [key, c] : all) c->close();
        for (auto& [key, c] : all) c->wait_closed(deadline);
    }

  private:
    using Key = std::pair<std::string, std::string>;  // window, connection string

    void load(const std::string& window, const std::string& conn, Answer done) {
        auto path = resolve_connection(conn, folder_);
        if (!path.ok())
            return done(path.error());
        if (path.value() != kMemory) {
            std::error_code ec;
            std::filesystem::create_directories(folder_, ec);
            if (ec)
                return done(error(fill("无法创建应用文件夹 {}: {}", folder_, ec.message())));
        }
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mu_);
            // Lookup and start share one lock, so two loads of the same database in one window end
            // up on one connection.
            auto& slot = open_[{window, conn}];
            if (!slot)
                slot = Connection::start(std::move(path).value());
            c = slot;
        }
        // Answers once the database is open; a failed open is forgotten so that a later load
        // tries again.
        c->post(
            [this, key = Key{window, conn}, c, done = std::move(done)](Result<SqlDatabase>& db) {
                if (db.ok())
                    return done(Json(key.second));
                // Forgotten before the answer goes out, so a page that retries on the error gets a
                // new connection, not the failed one.
                forget(key, c);
                done(db.error());
            });
    }

    Result<Json> close(const std::string& window, const Json* db) {
        std::vector<std::shared_ptr<Connection>> closing;
        {
            std::lock_guard lock(mu_);
            for (auto it = open_.begin(); it != open_.end();) {
                if (it->first.first == window &&
                    (!db || it->first.second == db->get<std::string>())) {
                    closing.push_back(std::move(it->second));
                    it = open_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : closing) c->close();
        return Json(!closing.empty());
    }

    std::shared_ptr<Connection> find(const std::string& window, const std::string& conn) {
        std::lock_guard lock(mu_);
        auto it = open_.find({window, conn});
        return it == open_.end() ? nullptr : it->second;
    }

    void forget(const Key& key, const std::shared_ptr<Connection>& c) {
        {
            std::lock_guard lock(mu_);
            auto it = open_.find(key);
            // The key may already belong to a newer connection: with two loads queued on a failed
            // one, the first forgets it, a third load may start another, and the second must leave
            // that one alone.
            if (it == open_.end() || it->second != c)
                return;
            open_.erase(it);
        }
        c->close();
    }

    const std::string folder_;
    std::mutex mu_;
    std::map<Key, std::shared_ptr<Connection>> open_;
};

}  // namespace

Result<std::string> resolve_connection(std::string_view connection, const std::string& folder) {
    if (connection.starts_with(kScheme)) {
        const std::string_view rest = connection.substr(kScheme.size());
        // Tested before the file name rule, which refuses colons. With folder "/data",
        // "sqlite:notes.db" gives "/data/notes.db", while "sqlite:a/b.db" and "sqlite:.x" end in
        // the error.
        if (rest == kMemory)
            return std::string(kMemory);
        if (bare_file_name(rest))
            return folder + "/" + std::string(rest);
    }
    return error(
        fill("数据库连接串无效：{}（只接受 sqlite: 加应用文件夹里的文件名，或 sqlite::memory:）",
             to_valid_utf8(connection)));
}

std::unique_ptr<Facility> sql_facility(std::string folder) {
    return std::make_unique<SqlFacility>(std::move(folder));
}

}  // namespace qb::shell
