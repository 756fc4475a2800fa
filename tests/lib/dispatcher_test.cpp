/*
 * Drives commands through the dispatcher and pins what a caller sees: exact rejection texts, the
 * order arguments are decoded in, which rows may overlap in time, and the answer for a job that
 * never ran. Several tests build a local table of rows, hand it to an InProcess and compare what
 * call returns. The test for a dropped job builds App, Runtime and Dispatcher by hand instead,
 * because it has to destroy the runtime at a chosen moment. Row lambdas capture test locals by
 * reference, so those locals must outlive every call that can still reach them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "lib/in_process.h"

namespace qb {

// A record argument, decoded the way tool records are.
struct ProbeItem {
    std::string inputPath;
    // Absent and null both leave this empty. A present number must fit 0 to 255, so 256 in the
    // first item is rejected under the path `[0].level`.
    std::optional<std::uint8_t> level;
};

template <>
struct Decode<ProbeItem> {
    // Each TRY returns the first failure at once, so a value that is no object is turned down
    // before a field is looked at, and a missing `inputPath` is reported before a bad `level`.
    // Keys that are not asked for pass unnoticed, as the `extra` case shows.
    static Result<ProbeItem> from(Json& v) {
        auto f = TRY(Fields::of(v, "ProbeItem"));
        ProbeItem item;
        item.inputPath = TRY(f.req<std::string>("inputPath"));
        item.level = TRY(f.opt<std::uint8_t>("level"));
        return item;
    }
};

namespace {

using namespace std::chrono_literals;

// Echoes every argument type back, so a table can check both decoding and its texts.
CommandRow probe_row() {
    // The lambda decodes in the order of this key list and stops at the first failure, so a bad
    // early key hides faults in later ones. Keep both orders the same when adding an argument.
    return sync_row("probe", {"text", "flag", "small", "big", "ratio", "names", "items", "maybe"},
                    [](Args& a, App&) -> Result<Answer> {
                        auto text = TRY(a.get<std::string>("text"));
                        auto flag = TRY(a.get<bool>("flag"));
                        auto small = TRY(a.get<std::uint8_t>("small"));
                        auto big = TRY(a.get<std::uint64_t>("big"));
                        auto ratio = TRY(a.get<float>("ratio"));
                        auto names = TRY(a.get<std::vector<std::string>>("names"));
                        auto items = TRY(a.get<std::vector<ProbeItem>>("items"));
                        // Unlike the `get` lines above, `opt` accepts a missing or null key; a
                        // present value still has to decode, so 900 is rejected.
                        auto maybe = TRY(a.opt<std::uint8_t>("maybe"));
                        // Records are answered as a count only, so the contents of `items` are
                        // checked through its rejections and not through this echo.
                        Json out{{"text", text},          {"flag", flag},
                                 {"small", small},        {"big", big},
                                 {"ratio", ratio},        {"names", names},
                                 {"items", items.size()}, {"maybe", nullable(maybe)}};
                        return Answer(out);
                    });
}

// Starts from a body in which every argument is valid and changes one key, so a rejection can only
// come from that key. `value` is raw JSON text: `"80"` with its quotes is a string, 80 without
// them a number. `<absent>` is not JSON, so it cannot collide with a real value and serves as the
// order to erase the key.
std::string with(const std::string& key, const std::string& value) {
    // `big` holds 2^64 - 1 here, so each case that succeeds without touching it also shows that
    // the top of the u64 range is accepted.
    Json base = Json::parse(
        R"({"text":"t","flag":true,"small":7,"big":18446744073709551615,"ratio":0.5,"names":["a"],
            "items":[{"inputPath":"/a","level":3}],"maybe":null})");
    if (value == "<absent>")
        base.erase(key);
    else
        base[key] = Json::parse(value);
    return base.dump();
}

// One changed key and the outcome it must have; a key the row does not know is ignored and
// succeeds.
struct DecodeCase {
    const char* key;
    const char* value;
    const char* expected;  // the whole rejection text; nullptr when the call succeeds
};

TEST(Dispatcher, decodes_each_argument_type_with_the_shell_texts) {
    // The right kind of number outside its range is an invalid value (300 for u8), while another
    // kind of JSON is an invalid type (2.5 for u8). 18446744073709551616 is one more than u64 can
    // hold and arrives as floating point, so it gets the type text and not the range text. Inside
    // lists the index comes before the reason, and the first bad element is named: `[1,2]` fails
    // at `[0]`.
    const DecodeCase cases[] = {
        {"text", R"("ok")", nullptr},
        {"text", "<absent>",
         "invalid args `text` for command `probe`: command probe missing required key text"},
        {"text", "null",
         "invalid args `text` for command `probe`: invalid type: null, expected a string"},
        {"text", "5",
         "invalid args `text` for command `probe`: invalid type: integer `5`, expected a string"},
        {"flag", "1",
         "invalid args `flag` for command `probe`: invalid type: integer `1`, expected a boolean"},
        {"small", "255", nullptr},
        {"small", "300",
         "invalid args `small` for command `probe`: invalid value: integer `300`, expected u8"},
        {"small", "-1",
         "invalid args `small` for command `probe`: invalid value: integer `-1`, expected u8"},
        {"small", "2.5",
         "invalid args `small` for command `probe`: invalid type: floating point `2.5`, expected "
         "u8"},
        {"small", R"("80")",
         "invalid args `small` for command `probe`: invalid type: string \"80\", expected u8"},
        {"big", "0", nullptr},
        {"big", "18446744073709551616",
         "invalid args `big` for command `probe`: invalid type: floating point "
         "`1.8446744073709552e+19`, expected u64"},
        {"big", "-5",
         "invalid args `big` for command `probe`: invalid value: integer `-5`, expected u64"},
        {"ratio", "1", nullptr},
        {"ratio", R"("x")",
         "invalid args `ratio` for command `probe`: invalid type: string \"x\", expected f32"},
        {"names", "[]", nullptr},
        {"names", R"(["a",2])",
         "invalid args `names` for command `probe`: [1]: invalid type: integer `2`, expected a "
         "string"},
        {"names", "[1,2]",
         "invalid args `names` for command `probe`: [0]: invalid type: integer `1`, expected a "
         "string"},
        {"names", R"("a")",
         "invalid args `names` for command `probe`: invalid type: string \"a\", expected a "
         "sequence"},
        {"items", R"([{"inputPath":"/a"},{"level":1}])",
         "invalid args `items` for command `probe`: [1]: missing field `inputPath`"},
        {"items", R"([{"inputPath":"/a","level":256}])",
         "invalid args `items` for command `probe`: [0].level: invalid value: integer `256`, "
         "expected u8"},
        {"items", R"([{"inputPath":"/a","level":null,"extra":1}])", nullptr},
        {"items", "[3]",
         "invalid args `items` for command `probe`: [0]: invalid type: integer `3`, expected "
         "struct ProbeItem"},
        {"maybe", "<absent>", nullptr},
        {"maybe", "9", nullptr},
        {"maybe", "900",
         "invalid args `maybe` for command `probe`: invalid value: integer `900`, expected u8"},
        {"unknown", "1", nullptr},
    };
    CommandRow rows[] = {probe_row()};
    InProcess calls(rows);
    for (const auto& c : cases) {
        auto r = calls.call("probe", with(c.key, c.value));
        if (c.expected) {
            // Ends the test on an unexpected success, so that error_text is not asked of a result
            // without an error.
            ASSERT_FALSE(r.ok()) << c.key << " = " << c.value;
            EXPECT_EQ(r.error_text(), c.expected);
        } else {
            // The streamed message is evaluated only if the check fails, so error_text is read
            // only from a rejected result.
            EXPECT_TRUE(r.ok()) << c.key << " = " << c.value << ": " << r.error_text();
        }
    }
}

TEST(Dispatcher, decodes_in_row_order_so_the_first_bad_key_is_named) {
    CommandRow rows[] = {probe_row()};
    InProcess calls(rows);
    // `small` is out of range and `text` is missing; `text` is decoded first, so only its absence
    // is reported.
    auto r = calls.call("probe", R"({"small":900})");
    EXPECT_EQ(r.error_text(),
              "invalid args `text` for command `probe`: command probe missing required key text");
    // Arguments that are not an object are as good as absent.
    EXPECT_EQ(calls.call("probe", "[1]").error_text(), r.error_text());
}

TEST(Dispatcher, treats_null_optional_like_an_absent_one) {
    CommandRow rows[] = {probe_row()};
    InProcess calls(rows);
    auto absent = calls.call_json("probe", with("maybe", "<absent>"));
    auto null = calls.call_json("probe", with("maybe", "null"));
    ASSERT_TRUE(absent.ok() && null.ok());
    EXPECT_EQ(absent.value(), null.value());
    // Equality alone would also hold if both calls gave the same wrong value, so the null itself
    // is checked as well.
    EXPECT_TRUE(absent.value()["maybe"].is_null());
}

TEST(Dispatcher, rejects_bodies_that_are_not_json_before_any_work) {
    std::atomic<int> ran{0};
    // Decodes nothing, so a rejection can only come from parsing the body, and the counter tells
    // whether the row was entered.
    CommandRow rows[] = {sync_row("noargs", {}, [&](Args&, App&) -> Result<Answer> {
        ++ran;
        return Answer(Json(nullptr));
    })};
    InProcess calls(rows);
    // An unclosed object, a byte that cannot occur in UTF-8, a two-byte character cut short inside
    // a string, and an empty body.
    for (const char* body : {"{", "\xff", "{\"a\":\"\xc3\"}", ""}) {
        auto r = calls.call("noargs", body);
        ASSERT_FALSE(r.ok());
        // `rfind(prefix, 0) == 0` means "starts with". What follows the prefix is left open and
        // only printed on failure.
        EXPECT_EQ(r.error_text().rfind("invalid args for command `noargs`: ", 0), 0u)
            << r.error_text();
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(Dispatcher, matches_whole_names_exactly) {
    InProcess calls;
    // Each name misses `pdf_read` by letter case, a space, or one letter too few or too many; the
    // last is empty. The name is repeated untrimmed in the text, so the empty one gives `Command
    // not found` with two spaces.
    for (const char* name : {"PDF_READ", "pdf_read ", " pdf_read", "pdf_rea", "pdf_readx", ""}) {
        auto r = calls.call(name, R"({"path":"/nonexistent"})");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error_text(), "Command " + std::string(name) + " not found");
    }
}

// Counts how many calls are inside a row at once.
struct Overlap {
    std::atomic<int> inside{0}, most{0};
    // Raises `most` to the count this thread has just reached. A failed exchange reloads `m`, so
    // the loop ends as soon as another thread has stored something at least as high: with counts 1
    // and 2, if 2 is stored first, the thread holding 1 sees it and stops.
    void enter() {
        int now = ++inside;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
    }
    // Leaves `most` alone, so the peak can still be read after everybody has left.
    void leave() { --inside; }
};

TEST(Dispatcher, runs_sync_rows_one_at_a_time_and_task_rows_together) {
    Overlap sync_overlap, task_overlap;
    CommandRow rows[] = {
        sync_row("slow_sync", {},
                 [&](Args&, App&) -> Result<Answer> {
                     sync_overlap.enter();
                     // Holds the row open for a while, so that calls running side by side would
                     // meet here and push `most` above 1.
                     std::this_thread::sleep_for(30ms);
                     sync_overlap.leave();
                     return Answer(Json(nullptr));
                 }),
        task_row("slow_task", {},
                 [&](Args&, App&) -> Result<Answer> {
                     // The wait below looks at `most` and not at `inside`: the peak never falls,
                     // so a slow thread still gets out after a quicker one has left. It gives up
                     // after 400 turns of 5 ms, about 2 s, and the check on `most` then fails
                     // instead of the test hanging.
                     task_overlap.enter();
                     // Waits until all three are inside; a serial runner would never get there.
                     for (int i = 0; i < 400 && task_overlap.most.load() < 3; ++i)
                         std::this_thread::sleep_for(5ms);
                     task_overlap.leave();
                     return Answer(Json(nullptr));
                 }),
    };
    InProcess calls(rows);
    std::vector<std::future<bool>> f;
    for (int i = 0; i < 3; ++i) {
        // `std::launch::async` gives each call its own thread; a deferred call would only start
        // inside `get()`, one after the other, and nothing could overlap.
        f.push_back(std::async(std::launch::async, [&] { return calls.call("slow_sync").ok(); }));
        f.push_back(std::async(std::launch::async, [&] { return calls.call("slow_task").ok(); }));
    }
    for (auto& x : f) EXPECT_TRUE(x.get());
    EXPECT_EQ(sync_overlap.most.load(), 1);
    EXPECT_EQ(task_overlap.most.load(), 3);
}

TEST(Dispatcher, pool_jobs_run_side_by_side_and_a_failed_job_rejects_with_the_row_text) {
    Overlap pool_overlap;
    CommandRow rows[] = {
        pool_row("pool_wait", {}, "等待任务异常结束: ",
                 [&](Args&, App&) -> Result<Job> {
                     // The outer lambda only prepares and returns this job, and the wait happens
                     // in the job's body. With four calls, all four bodies must be running
                     // together before `most` reaches 4 and any of them leaves early.
                     return Job([&]() -> Result<Answer> {
                         pool_overlap.enter();
                         for (int i = 0; i < 400 && pool_overlap.most.load() < 4; ++i)
                             std::this_thread::sleep_for(5ms);
                         pool_overlap.leave();
                         return Answer(Json("done"));
                     });
                 }),
        pool_row("pool_throw", {"path"}, "压缩任务异常结束: ",
                 [](Args& a, App&) -> Result<Job> {
                     // Decoded before a Job exists, so a missing `path` is answered with the
                     // ordinary argument text and without the row's own prefix.
                     auto path = TRY(a.get<std::string>("path"));
                     // An exception becomes the row's text, then `job panicked: `, then the
                     // exception's message.
                     return Job([]() -> Result<Answer> { throw std::runtime_error("boom"); });
                 }),
        pool_row("pool_error", {}, "压缩任务异常结束: ",
                 [](Args&, App&) -> Result<Job> {
                     // An error the job returns itself is passed on unchanged, without the row's
                     // prefix.
                     return Job([]() -> Result<Answer> { return error("自己的错误"); });
                 }),
    };
    InProcess calls(rows);
    std::vector<std::future<Result<Answer>>> f;
    for (int i = 0; i < 4; ++i)
        f.push_back(std::async(std::launch::async, [&] { return calls.call("pool_wait"); }));
    for (auto& x : f) EXPECT_TRUE(x.get().ok());
    EXPECT_EQ(pool_overlap.most.load(), 4);

    EXPECT_EQ(calls.call("pool_throw", R"({"path":"/x"})").error_text(),
              "压缩任务异常结束: job panicked: boom");
    EXPECT_EQ(calls.call("pool_throw", "{}").error_text(),
              "invalid args `path` for command `pool_throw`: command pool_throw missing required "
              "key path");
    EXPECT_EQ(calls.call("pool_error").error_text(), "自己的错误");
}

TEST(Dispatcher, a_pool_job_dropped_unrun_rejects_with_the_row_text) {
    // Declared outside the block below, because the jobs and the reply refer to these while the
    // runtime is being destroyed.
    std::promise<Result<Answer>> answer;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread releaser;
    {
        // Locals are destroyed in reverse order: the dispatcher first, then the runtime, then the
        // app.
        App app;
        // One blocking thread is enough for `hold` to keep every other pool job waiting.
        Runtime runtime(Runtime::Options{.task_workers = 1, .blocking_max = 1});
        CommandRow rows[] = {
            pool_row("hold", {}, "读取任务异常结束: ",
                     [&](Args&, App&) -> Result<Job> {
                         return Job([&]() -> Result<Answer> {
                             started.set_value();
                             released.wait();
                             return Answer(Json(nullptr));
                         });
                     }),
            pool_row("queued", {}, "读取任务异常结束: ", [](Args&, App&) -> Result<Job> {
                return Job([]() -> Result<Answer> { return Answer(Json(1)); });
            })};
        Dispatcher d(rows, runtime, app);
        d.dispatch("hold", {}, Reply([](Result<Answer>) {}));
        // Goes on only when `hold` occupies the pool thread; otherwise `queued` might get there
        // first and succeed.
        started.get_future().wait();
        d.dispatch("queued", {}, Reply([&](Result<Answer> r) { answer.set_value(std::move(r)); }));
        std::this_thread::sleep_for(20ms);  // the second job is now queued behind the first
        // The release must come from another thread, since this one leaves the block while `hold`
        // is still waiting.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            release.set_value();
        });
        // Runtime goes away here with "queued" still waiting for the pool.
    }
    releaser.join();
    // Blocks until the reply was called. The promise takes one value only, so a second reply would
    // throw.
    auto r = answer.get_future().get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text().rfind("读取任务异常结束: ", 0), 0u) << r.error_text();
}

TEST(Dispatcher, delivers_events_from_any_thread_to_the_installed_sink) {
    struct Collect : EventSink {
        std::mutex mu;
        std::vector<std::string> names;
        // Runs on whichever thread emits, hence the lock around the list.
        void send(std::string_view e, const Json&) override {
            std::lock_guard lock(mu);
            names.emplace_back(e);
        }
    };
    App app;
    // Sent with no sink installed. Were it kept and delivered later, the final count would be 4001
    // and not 4 × 1000.
    app.events.emit("dropped-before-a-sink", Json(nullptr));
    auto sink = std::make_shared<Collect>();
    app.events.set_sink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) app.events.emit("tick", Json(i));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sink->names.size(), 4000u);
}

}  // namespace
}  // namespace qb
