#include "shell/sql_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/text.h"

namespace qb::shell {

namespace {

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Error sqlite_error(sqlite3* db) {
    return error(sqlite3_errmsg(db));
}

// The values as the page sent them. The bridge's reader turns a list made only of integers
// 0..255 into one binary node, so such a list reads back as integers here.
class Values {
  public:
    explicit Values(const Json& v) : v_(v) {}
    Result<void> check() const {
        if (v_.is_null() || v_.is_array() || v_.is_binary())
            return {};
        return error(fill("SQL 参数必须是列表，收到的是 {}", describe_json(v_)));
    }
    size_t size() const {
        if (v_.is_binary())
            return v_.get_binary().size();
        return v_.is_array() ? v_.size() : 0;
    }
    Json at(size_t i) const { return v_.is_binary() ? Json(int(v_.get_binary()[i])) : v_[i]; }

  private:
    const Json& v_;
};

int bind_value(sqlite3_stmt* s, int index, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return sqlite3_bind_null(s, index);
        case Json::value_t::boolean:
            return sqlite3_bind_int(s, index, v.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return sqlite3_bind_int64(s, index, v.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return sqlite3_bind_int64(s, index, std::int64_t(u));
            return sqlite3_bind_double(s, index, double(u));
        }
        case Json::value_t::number_float:
            return sqlite3_bind_double(s, index, v.get<double>());
        case Json::value_t::string: {
            const auto& t = v.get_ref<const std::string&>();
            return sqlite3_bind_text64(s, index, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case Json::value_t::binary: {
            const auto& b = v.get_binary();
            // A null pointer would bind NULL, not an empty BLOB.
            if (b.empty())
                return sqlite3_bind_zeroblob(s, index, 0);
            return sqlite3_bind_blob64(s, index, b.data(), b.size(), SQLITE_TRANSIENT);
        }
        default:  // lists and objects are stored as their JSON text
            const std::string t = v.dump(-1, ' ', false, Json::error_handler_t::replace);
            return sqlite3_bind_text64(s, index, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

// The number a parameter refers to: `$N` (also `?N`, `:N`, `@N`) means the N-th value whatever its
// place in the text (SQLite itself numbers named parameters by first appearance, which would bind
// "values ($2, $1)" backwards); a plain `?` takes its position.
Result<int> parameter_number(sqlite3_stmt* s, int index) {
    const char* name = sqlite3_bind_parameter_name(s, index);
    if (!name)
        return index;
    std::string_view digits = std::string_view(name).substr(1);
    const bool numbered =
        !digits.empty() && digits.size() <= 6 && digits[0] != '0' &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered)
        return error(fill("SQL 参数 {} 不是编号参数：只接受 $1…$n 或 ?", name));
    return std::stoi(std::string(digits));
}

Error count_mismatch(int used, size_t given) {
    return error(fill("SQL 参数个数不符：语句用到 {} 个，收到 {} 个", std::to_string(used),
                      std::to_string(given)));
}

// Binds one statement's parameters; answers the highest value number it uses.
Result<int> bind_all(sqlite3_stmt* s, const Values& values) {
    int highest = 0;
    const int count = sqlite3_bind_parameter_count(s);
    for (int i = 1; i <= count; ++i) highest = std::max(highest, TRY(parameter_number(s, i)));
    if (size_t(highest) > values.size())
        return count_mismatch(highest, values.size());
    for (int i = 1; i <= count; ++i) {
        const int n = parameter_number(s, i).value();
        if (int rc = bind_value(s, i, values.at(size_t(n - 1))); rc != SQLITE_OK)
            return error(sqlite3_errstr(rc));
    }
    return highest;
}

Json column_value(sqlite3_stmt* s, int c) {
    switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
            return Json(std::int64_t(sqlite3_column_int64(s, c)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(s, c));
        case SQLITE_TEXT: {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            return Json(std::string(p, size_t(sqlite3_column_bytes(s, c))));
        }
        case SQLITE_BLOB: {
            auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, c));
            const auto n = size_t(sqlite3_column_bytes(s, c));
            Json list = Json::array();
            list.get_ref<Json::array_t&>().reserve(n);
            for (size_t i = 0; i < n; ++i) list.push_back(p[i]);
            return list;
        }
        default:
            return Json(nullptr);
    }
}

Json row_of(sqlite3_stmt* s) {
    Json row = Json::object();
    const int columns = sqlite3_column_count(s);
    for (int c = 0; c < columns; ++c) row[sqlite3_column_name(s, c)] = column_value(s, c);
    return row;
}

// No statement reaches a database file other than the application's own: the page's ATTACH and
// DETACH are refused as they are prepared ("not authorized"), and VACUUM INTO as it runs, when its
// inner ATTACH names a file. A plain VACUUM attaches a nameless temporary database and may run.
int authorize(void* data, int action, const char* file, const char*, const char*, const char*) {
    const auto* guard = static_cast<const SqlDatabase::Guard*>(data);
    if (action == SQLITE_DETACH)
        return SQLITE_DENY;
    if (action == SQLITE_ATTACH && (guard->preparing || (file && *file)))
        return SQLITE_DENY;
    return SQLITE_OK;
}

bool only_separators(std::string_view rest) {
    return rest.find_first_not_of(" \t\r\n;") == std::string_view::npos;
}

}  // namespace

void SqlDatabase::Close::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Result<SqlDatabase> SqlDatabase::open(const std::string& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    SqlDatabase opened(db, std::make_unique<Guard>());
    if (rc != SQLITE_OK)
        return error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_set_authorizer(db, authorize, opened.guard_.get());
    return opened;
}

Result<Json> SqlDatabase::execute(std::string_view sql, const Json& values) {
    return run(sql, values, nullptr);
}

Result<Json> SqlDatabase::select(std::string_view sql, const Json& values) {
    Json rows = Json::array();
    TRY(run(sql, values, &rows));
    return rows;
}

// Every statement of the text runs in turn; a text of one statement is checked whole before it
// runs, so a wrong parameter count changes nothing.
Result<Json> SqlDatabase::run(std::string_view sql, const Json& json_values, Json* rows) {
    sqlite3* db = db_.get();
    const Values values(json_values);
    TRY(values.check());
    std::int64_t affected = 0;
    int highest = 0;
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    while (at < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        guard_->preparing = true;
        const int prepared = sqlite3_prepare_v2(db, at, int(end - at), &raw, &tail);
        guard_->preparing = false;
        if (prepared != SQLITE_OK)
            return sqlite_error(db);
        Statement stmt(raw);
        at = tail;
        if (!stmt)  // only blanks or a comment were left
            continue;
        highest = std::max(highest, TRY(bind_all(raw, values)));
        if (only_separators(std::string_view(at, size_t(end - at))) &&
            size_t(highest) != values.size())
            return count_mismatch(highest, values.size());
        const auto before = sqlite3_total_changes64(db);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            if (rows)
                rows->push_back(row_of(raw));
        }
        if (rc != SQLITE_DONE)
            return sqlite_error(db);
        if (sqlite3_total_changes64(db) != before)
            affected += sqlite3_changes64(db);
    }
    if (size_t(highest) != values.size())
        return count_mismatch(highest, values.size());
    return Json{{"rowsAffected", affected}, {"lastInsertId", sqlite3_last_insert_rowid(db)}};
}

}  // namespace qb::shell
