/*
 * Checks folder watching at three levels: the functions that decide whether a name or path is
 * reported, the start and stop commands with the events they send, and the bare DebouncedWatcher.
 * The fixture collects events in a log; a test changes files, waits beyond the debounce time and
 * compares the reported paths. A watcher must be known to be in place before a test acts, which is
 * why tests of running watches go through start() or wait_until_watching() first. The log keeps
 * growing, so it is cleared between the phases of a test.
 */
#include "lib/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/debounced_watcher.h"
#include "lib/in_process.h"
#include "support/event_log.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EventLog;
using test::TempDir;
using test::write_text;

// Paths reported in the given events, in order.
std::vector<std::string> reported(const std::vector<EventLog::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        // Checked here, so every test that reads paths also fails if an event of another name
        // turns up.
        EXPECT_EQ(e.name, kFolderWatchEvent);
        for (const auto& f : e.payload["files"]) out.push_back(f["path"].get<std::string>());
    }
    return out;
}

// Counts this process's threads by name: each has a folder in /proc/self/task whose `comm` file
// holds it. A thread that ends during the count gives an unreadable file and an empty name, and is
// not counted.
int watch_threads() {
    int n = 0;
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "qb-watch";
    }
    return n;
}

void set_mtime(const std::string& path, time_t sec, long nsec) {
    // Access time and modification time, both set to the same moment.
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    // An ASSERT in a helper leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FolderWatch : public ::testing::Test {
  protected:
    // The log is installed before any watch is started, so no report can be missed.
    FolderWatch() { calls.app().events.set_sink(log); }
    // Stops the watch while the app, the log and the folder still exist; members are destroyed
    // only after this body.
    ~FolderWatch() override { folder_watch_stop(calls.app()); }

    void start(std::vector<std::string> paths, std::vector<std::string> ignore = {},
               WatchTiming timing = kQuick) {
        ASSERT_TRUE(folder_watch_start(calls.app(), std::nullopt, paths, ignore, timing).ok());
        // Only the first folder is probed, so the others in the list are not themselves shown to
        // be watched yet.
        wait_until_watching(paths.front(), timing);
    }
    // The baseline is taken on the watch thread, some time after the start answers (long under a
    // sanitizer on a busy machine). A probe file written until it is reported shows the watcher in
    // place; it is gone and forgotten before the test acts.
    void wait_until_watching(const std::string& folder, WatchTiming timing = kQuick) {
        const std::string probe = folder + "/probe.pdf";
        // Compares only the end of the path, because the folder may be given in another form than
        // it is reported in: `real/` makes the probe `real//probe.pdf`, and a link to the same
        // folder reports it under the link's name.
        const auto probe_seen = [](const std::vector<EventLog::Event>& events) {
            for (const auto& e : events)
                for (const auto& f : e.payload["files"])
                    if (f["path"].get<std::string>().ends_with("/probe.pdf"))
                        return true;
            return false;
        };
        bool seen = false;
        // A new size each time: a change even to a baseline that already holds the probe.
        for (size_t size = 1; size <= 10 && !seen; ++size) {
            write_text(probe, std::string(size, 'p'));
            // With kQuick one try waits up to 300 + 300 + 1000 = 1600 ms, so a watcher that never
            // starts fails after about 16 s.
            seen = probe_seen(log->wait(timing.debounce + timing.poll_interval + 1s, probe_seen));
        }
        ASSERT_TRUE(seen) << "the watcher never reported " << probe;
        fs::remove(probe);
        log->clear();
    }
    // Waits long enough for a debounced report of anything that happened so far.
    std::vector<std::string> settle(std::chrono::milliseconds extra = 400ms) {
        // 300 + 400 = 700 ms by default. The result is everything since the last clear, not only
        // what came during this wait.
        std::this_thread::sleep_for(kQuick.debounce + extra);
        return reported(log->all());
    }

    // Short times keep the tests quick; the final false leaves polling off, and the polling test
    // passes true there.
    static constexpr WatchTiming kQuick{300ms, 300ms, false};
    TempDir dir;
    InProcess calls;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST(FolderWatchNames, filters_hidden_system_and_temporary_names) {
    TempDir dir;
    // Near misses mark the limits of the filter: `x.tmp.pdf` is dropped but `tmp.pdf` kept,
    // `~$report.docx` dropped but `~report.docx` kept, `.crdownload` dropped but `.temporary`
    // kept. `a.TMP` shows that letter case does not matter.
    struct Case {
        const char* name;
        bool reported;
    } cases[] = {
        {".hidden.pdf", false},
        {"~$report.docx", false},
        {"Thumbs.db", false},
        {"desktop.ini", false},
        {"movie.mp4.crdownload", false},
        {"a.TMP", false},
        {"x.tmp.pdf", false},
        {"Icon\r", false},
        {"clip.swp", false},
        {"song.!ut", false},
        {"tmp.pdf", true},
        {"report.temporary", true},
        {"报告.PDF", true},
        {"~report.docx", true},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        // Five bytes, the size expected of each hint below.
        write_text(path, "12345");
        auto hint = file_hint(path);
        EXPECT_EQ(hint.has_value(), c.reported) << c.name;
        if (hint) {
            EXPECT_EQ(hint->path, path);
            EXPECT_EQ(hint->size, 5u);
        }
    }
    // Folders, missing paths and names that are not UTF-8 give nothing.
    fs::create_directory(dir / "sub.pdf");
    EXPECT_FALSE(file_hint(dir / "sub.pdf"));
    EXPECT_FALSE(file_hint(dir / "missing.pdf"));
    write_text(dir / "bad\xff.pdf", "x");
    EXPECT_FALSE(file_hint(dir / "bad\xff.pdf"));
    // A link to a regular file counts, with the target's size.
    fs::create_symlink(dir / "tmp.pdf", dir / "link.pdf");
    ASSERT_TRUE(file_hint(dir / "link.pdf"));
    EXPECT_EQ(file_hint(dir / "link.pdf")->size, 5u);
}

TEST(FolderWatchNames, modified_time_is_whole_milliseconds_and_zero_before_1970) {
    TempDir dir;
    const std::string path = dir / "a.pdf";
    write_text(path, "x");
    set_mtime(path, 1700000000, 123456789);
    // 1700000000 s are 1700000000000 ms, and 123456789 ns add 123; the remaining 456789 ns are cut
    // off, not rounded.
    EXPECT_EQ(file_hint(path)->modified_ms, 1700000000123u);
    set_mtime(path, -5, 0);
    // Five seconds before the epoch would be -5000 ms; the answer is held at zero instead of
    // wrapping to a huge unsigned number.
    EXPECT_EQ(file_hint(path)->modified_ms, 0u);
    Json j = *file_hint(path);
    EXPECT_EQ(j, Json::parse(R"({"path":")" + path + R"(","size":1,"modifiedMs":0})"));
}

TEST(FolderWatchNames, ignores_folders_by_normalised_prefix) {
    // Both sides are compared in normalised form, and a prefix counts only if it ends where a
    // folder name ends: `/data/out` covers `/data/out/deep/x.pdf` but not `/data/output/x.pdf`.
    // One matching entry in the list is enough.
    struct Case {
        const char* path;
        std::vector<std::string> ignore;
        bool ignored;
    } cases[] = {
        {"/d/out/x.pdf", {"/D/Out"}, true},
        {"/d/out/x.pdf", {"\\d\\out\\"}, true},
        {"/d/out", {"/d/out/"}, true},
        {"/data/output/x.pdf", {"/data/out"}, false},
        {"/data/out/deep/x.pdf", {"/data/out"}, true},
        {"/d/x.pdf", {"", "/"}, false},  // "/" normalises to nothing and ignores nothing
        {"/d/\xff.pdf", {"/d"}, false},  // a path that is not UTF-8 is never ignored
        {"/d/x.pdf", {"/e", "/d"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_ignored(c.path, c.ignore), c.ignored) << c.path;
    // Letters become lower case, backslashes become slashes, and every trailing separator goes,
    // here two of them.
    EXPECT_EQ(normalize_path("C:\\Data\\Out\\\\"), "c:/data/out");
}

TEST_F(FolderWatch, start_answers_the_texts_for_missing_folders) {
    EXPECT_EQ(calls.call_json("folder_watch_start", "{}").error_text(), "请先选择要监视的文件夹");
    // Entries of nothing but spaces count as not given, so this gets the same text as no arguments
    // at all.
    EXPECT_EQ(
        calls.call_json("folder_watch_start", R"({"paths":["  ",""],"path":" "})").error_text(),
        "请先选择要监视的文件夹");
    write_text(dir / "f.pdf", "x");
    // Something is given this time, but one path is missing and the other is a file, hence the
    // second text.
    Json args{{"paths", Json::array({dir / "nope"})}, {"path", dir / "f.pdf"}};
    EXPECT_EQ(calls.call_json("folder_watch_start", args.dump()).error_text(),
              "监视路径不是有效文件夹");
    // One usable entry is enough; `path` is not looked at then.
    args = {{"paths", {dir / "nope", "  " + dir.path() + "  "}}, {"path", "/nowhere"}};
    // Succeeds because the spaces around the folder are trimmed and the missing entry beside it is
    // skipped.
    auto r = calls.call_json("folder_watch_start", args.dump());
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r.value().is_null());
    EXPECT_TRUE(calls.call_json("folder_watch_stop").value().is_null());
    EXPECT_TRUE(calls.call_json("folder_watch_stop").value().is_null());  // nothing running
}

TEST_F(FolderWatch, reports_a_new_file_once_after_the_debounce_time) {
    write_text(dir / "old.pdf", "present at start");
    ASSERT_TRUE(folder_watch_start(calls.app(), dir.path(), std::nullopt, std::nullopt).ok());
    // The start above was given no timing, so the probe waits by the default one and not by
    // kQuick.
    wait_until_watching(dir.path(), WatchTiming{});
    // Taken before the write, so the measured time cannot come out shorter than the real delay.
    const auto written = std::chrono::steady_clock::now();
    write_text(dir / "new.pdf", "hello");
    auto events = log->wait_count(1, 3s);
    ASSERT_EQ(events.size(), 1u);
    const auto latency = events[0].at - written;
    EXPECT_GE(latency, 750ms);
    EXPECT_LE(latency, 1500ms);
    EXPECT_EQ(events[0].payload["files"].size(), 1u);
    const Json& hint = events[0].payload["files"][0];
    EXPECT_EQ(hint["path"], dir / "new.pdf");
    EXPECT_EQ(hint["size"], 5);
    // Leaves room for a second report of the same file to arrive before the count is checked.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(log->all().size(), 1u);  // once, and the file present at start never
}

TEST_F(FolderWatch, reports_changes_but_not_attribute_only_events) {
    write_text(dir / "a.pdf", "one");
    start({dir.path()});
    ::chmod((dir / "a.pdf").c_str(), 0600);
    // A change of permissions touches neither size nor content and must stay silent.
    EXPECT_TRUE(settle().empty());
    write_text(dir / "a.pdf", "longer content");
    auto events = log->wait_count(1, 2s);
    ASSERT_EQ(reported(events), std::vector<std::string>{dir / "a.pdf"});
    // `longer content` has 14 characters; the file had 3 at the start.
    EXPECT_EQ(events[0].payload["files"][0]["size"], 14);
}

TEST_F(FolderWatch, never_reports_subfolders_ignored_or_filtered_files) {
    fs::create_directories(dir / "sub");
    start({dir.path()}, {dir / "OUT.PDF"});
    write_text(dir / "sub/deep.pdf", "x");
    write_text(dir / "out.pdf", "x");  // named by an ignore entry, in other letter case
    write_text(dir / "download.pdf.crdownload", "x");
    write_text(dir / ".hidden.pdf", "x");
    // The one file that must come through. Without it an empty result could also mean that the
    // watcher was not running.
    write_text(dir / "kept.pdf", "x");
    EXPECT_EQ(settle(), std::vector<std::string>{dir / "kept.pdf"});
}

TEST_F(FolderWatch, reports_renamed_in_and_recreated_files) {
    TempDir other;
    start({dir.path()});
    // An atomic save: written under a temporary name, renamed into place.
    write_text(dir / "doc.pdf.tmp", "saved");
    // Only the final name is reported; the temporary one is filtered by its ending.
    fs::rename(dir / "doc.pdf.tmp", dir / "doc.pdf");
    write_text(other / "moved.png", "png");
    fs::rename(other / "moved.png", dir / "moved.png");
    auto got = settle();
    // The order of files within a report is not part of what is tested, so the paths are sorted
    // first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{dir / "doc.pdf", dir / "moved.png"}));

    // Deleted, then the same name with the same size and time again: new to the watcher.
    log->clear();
    fs::remove(dir / "doc.pdf");
    // Gives the watcher 400 ms to notice the removal before the name comes back.
    settle(100ms);
    write_text(dir / "doc.pdf", "saved");
    EXPECT_EQ(settle(), std::vector<std::string>{dir / "doc.pdf"});
}

TEST_F(FolderWatch, reports_a_long_copy_again_as_it_grows) {
    start({dir.path()});
    {
        std::ofstream out(dir / "big.pdf", std::ios::binary);
        // Ten pieces 100 ms apart make the copy last about a second, several times the debounce of
        // 300 ms; a watcher that waited for silence would report only once.
        for (int i = 0; i < 10; ++i) {
            out << std::string(1000, 'x') << std::flush;
            std::this_thread::sleep_for(100ms);
        }
    }
    auto events = log->wait(3s, [&](const auto& e) {
        return !e.empty() && e.back().payload["files"][0]["size"] == 10000;
    });
    // At least one report during the copy and one with the final size; the exact number depends on
    // timing.
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    for (const auto& e : events) {
        auto size = e.payload["files"][0]["size"].get<std::uint64_t>();
        // A size may repeat but not shrink, as the file only grows.
        EXPECT_GE(size, last);
        last = size;
    }
    EXPECT_EQ(last, 10000u);
}

TEST_F(FolderWatch, watched_folder_text_with_trailing_slash_or_link_still_matches) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // Both texts lead to the same folder. One new file is therefore reported once under each, and
    // the trailing slash does not appear doubled in the path.
    start({dir / "real/", dir / "link"});
    write_text(dir / "real/a.pdf", "x");
    auto got = settle();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{dir / "link/a.pdf", dir / "real/a.pdf"}));
}

TEST_F(FolderWatch, survives_a_watched_folder_deleted_and_created_again) {
    const std::string watched = dir / "in";
    fs::create_directory(watched);
    write_text(watched + "/before.pdf", "x");
    start({watched});
    fs::remove_all(watched);
    // The disappearance of the folder and its file is not itself reported.
    EXPECT_TRUE(settle().empty());
    fs::create_directory(watched);
    write_text(watched + "/before.pdf", "x");
    write_text(watched + "/after.pdf", "yy");
    // Found again within the retry second, and what is in it compared with what was known.
    auto events = log->wait(3s, [](const auto& e) { return reported(e).size() >= 2; });
    auto got = reported(events);
    std::sort(got.begin(), got.end());
    // `before.pdf` was there at the start and has the same content, yet it is reported because it
    // had been gone in between.
    EXPECT_EQ(got, (std::vector<std::string>{watched + "/after.pdf", watched + "/before.pdf"}));
    log->clear();
    // The folder made again is a different one to the kernel, so a report now shows that the new
    // one is watched, not merely scanned once.
    write_text(watched + "/later.pdf", "z");
    EXPECT_EQ(settle(), std::vector<std::string>{watched + "/later.pdf"});
}

TEST_F(FolderWatch, polling_reports_new_changed_and_returning_files) {
    WatchTiming polling{300ms, 200ms, true};
    write_text(dir / "present.pdf", "x");
    start({dir.path()}, {}, polling);
    write_text(dir / "early.pdf", "x");
    auto events = log->wait_count(1, 2s);
    EXPECT_EQ(reported(events), std::vector<std::string>{dir / "early.pdf"});

    log->clear();
    // Goes from 1 byte to 7, which a comparison of two polls can see.
    write_text(dir / "present.pdf", "changed");
    fs::remove(dir / "early.pdf");
    // 500 ms cover at least two polls of 200 ms, so one finds the file missing; removed and
    // written back between two polls, it could pass as unchanged.
    std::this_thread::sleep_for(500ms);
    write_text(dir / "early.pdf", "x");
    events = log->wait(2s, [](const auto& e) { return reported(e).size() >= 2; });
    auto got = reported(events);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{dir / "early.pdf", dir / "present.pdf"}));
}

TEST_F(FolderWatch, a_start_and_stop_storm_leaves_one_thread_and_stop_silences_it) {
    fs::create_directory(dir / "a");
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(folder_watch_start(calls.app(), std::nullopt,
                                       std::vector<std::string>{dir / "a"}, std::nullopt, kQuick)
                        .ok());
        // Odd turns stop what they started and even turns leave it for the next start to replace,
        // so both ways of ending a watch happen 50 times.
        if (i % 2)
            folder_watch_stop(calls.app());
    }
    ASSERT_TRUE(
        folder_watch_start(calls.app(), dir / "a", std::nullopt, std::nullopt, kQuick).ok());
    wait_until_watching(dir / "a");
    // Each replaced thread leaves at its next look at its flag.
    for (int i = 0; i < 40 && watch_threads() > 1; ++i) std::this_thread::sleep_for(50ms);
    // The loop above allows about 2 s (40 × 50 ms) for replaced threads to leave.
    EXPECT_EQ(watch_threads(), 1);
    write_text(dir / "a/x.pdf", "x");
    EXPECT_EQ(settle(), std::vector<std::string>{dir / "a/x.pdf"});  // reported once, not by 50

    folder_watch_stop(calls.app());
    log->clear();
    write_text(dir / "a/y.pdf", "y");
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(watch_threads(), 0);
}

TEST(DebouncedWatcher, reports_a_queue_overflow_instead_of_losing_it_silently) {
    TempDir dir;
    // Stays in force if the file cannot be opened, since the failed read leaves the variable
    // unchanged.
    int limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    auto watcher = DebouncedWatcher::create(100ms).value();
    ASSERT_TRUE(watcher->watch(dir.path()).ok());
    // Each creation queues two events (create, close after writing) while nobody reads.
    for (int i = 0; i <= limit / 2 + 10; ++i) {
        // For a limit of 16384 the loop makes 8192 + 11 = 8203 files, so 16406 events, just more
        // than the queue can hold.
        int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Nobody writes to this descriptor, so it never becomes readable and cannot end the waits
    // below early.
    int never = ::eventfd(0, EFD_CLOEXEC);
    bool overflow = false;
    for (int i = 0; i < 20 && !overflow; ++i) {
        auto batch = watcher->next(200ms, never);
        // A call may come back without a batch, so that is tested before its flag is read. Twenty
        // tries of 200 ms bound the wait at about 4 s.
        overflow = batch && batch->overflow;
    }
    ::close(never);
    EXPECT_TRUE(overflow);
}

}  // namespace
}  // namespace qb
