/*
 * Runs maintenance, model lookup, repair and diagnostics on real files and compares their reports
 * and what they leave on disk. The fixture points HOME and QB_RESOURCE_DIR at temporary folders,
 * each test lays out a state file and model files there, and the calls find them through the
 * environment. A MaintenanceMemory plays the part of one process: runs that share it go on
 * reporting the same upgrade, while a new one depends on the saved record alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "diagnostic_info/diagnostic_info.h"
#include "ocr/ocr_models.h"
#include "runtime_maintenance/runtime_maintenance.h"
#include "support/temp_dir.h"

namespace qb {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// A temporary home (data folder and user models inside) and resource folder.
class Maintenance : public ::testing::Test {
  protected:
    // XDG_DATA_HOME is cleared because state_path() expects the record below HOME; a value
    // inherited from the caller's environment could move it elsewhere.
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("QB_RESOURCE_DIR", resources_.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QB_RESOURCE_DIR"); }

    // Writes the first `count` files of the set, so 3 gives a complete folder and 1 or 2 a partial
    // one. Files already there stay, which lets a test put both sets into one folder. `count` must
    // not exceed the number of files in the set.
    static void put_set(const std::string& folder, const ModelSet& set, size_t count = 3) {
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < count; ++i)
            write_text(folder + "/" + std::string(set.files[i].file_name),
                       "model " + std::string(set.files[i].file_name));
    }
    void ship_models() { put_set(shipped(), kShippedModelSet); }
    std::string shipped() const { return resources_ / "models"; }
    std::string user() const { return home_ / ".quillbox/models"; }
    std::string state_path() const {
        return home_ / ".local/share/com.merrowfield.quillbox/maintenance.json";
    }
    // The parent folders are made first because a new temporary home does not have them yet.
    void write_state(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(state_path()).parent_path());
        write_text(state_path(), text);
    }

    TempDir home_, resources_;
};

// Compared as exact text: two-space indent, both keys present, null for a version not known, and
// no newline at the end.
constexpr const char* kCurrentState =
    "{\n  \"lastAppVersion\": \"1.19.0\",\n  \"lastVcRedistVersion\": null\n}";

// Each row starts from a home without record or models, runs once and checks the report, the user
// models and the record. A record that cannot be parsed must stop the run before it changes
// anything: the file keeps its text and the user folder is not created.
TEST_F(Maintenance, reads_the_record_as_the_state_table_says) {
    struct Case {
        const char* name;
        const char* state;  // nullptr: no file
        bool upgraded;
        const char* previous;
        const char* error;  // the text the run fails with begins with it
        const char* after;  // the file afterwards (nullptr: unchanged)
    } cases[] = {
        {"first start", nullptr, true, nullptr, nullptr, kCurrentState},
        {"upgrade", R"({"lastAppVersion":"1.18.1"})", true, "1.18.1", nullptr, kCurrentState},
        {"same version", R"({"lastAppVersion":"1.19.0","lastVcRedistVersion":"14.3"})", false,
         nullptr, nullptr,
         "{\n  \"lastAppVersion\": \"1.19.0\",\n  \"lastVcRedistVersion\": \"14.3\"\n}"},
        {"one key", R"({"lastAppVersion":"1.19.0"})", false, nullptr, nullptr, kCurrentState},
        {"unknown key", R"({"lastAppVersion":"1.19.0","channel":7})", false, nullptr, nullptr,
         kCurrentState},
        {"null version", R"({"lastAppVersion":null})", true, nullptr, nullptr, kCurrentState},
        {"repeated key", R"({"lastAppVersion":"1.19.0","lastAppVersion":"1.18.1"})", false, nullptr,
         "解析维护状态失败: ", nullptr},
        {"number", R"({"lastAppVersion":119})", false, nullptr, "解析维护状态失败: ", nullptr},
        {"truncated", R"({"lastAppVersion":"1.1)", false, nullptr, "解析维护状态失败: ", nullptr},
        {"not an object", R"(["1.19.0"])", false, nullptr, "解析维护状态失败: ", nullptr},
    };
    // Once is enough, since the loop clears only folders under the home.
    ship_models();
    for (const auto& c : cases) {
        // Clears what the previous row left. The "upgrade" row, for example, fills the user
        // folder, and "same version" expects it not to be complete.
        std::filesystem::remove_all(home_.path() + "/.local");
        std::filesystem::remove_all(home_.path() + "/.quillbox");
        if (c.state)
            write_state(c.state);
        // Fresh for each row; a shared one would carry the upgrade reported by "first start" into
        // the rows that expect none.
        MaintenanceMemory memory;
        auto r = run_runtime_maintenance(memory);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            // rfind with position 0 matches only at the start, so this is a prefix test. What
            // follows the prefix is left open and printed on failure.
            EXPECT_EQ(r.error_text().rfind(c.error, 0), 0u) << c.name << ": " << r.error_text();
            EXPECT_EQ(read_text(state_path()), c.state) << c.name;
            EXPECT_FALSE(std::filesystem::exists(user())) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error_text();
        EXPECT_EQ(r->versionUpgraded, c.upgraded) << c.name;
        // A null `previous` stands for no value. "first start" and "null version" count as
        // upgrades and still have no earlier version to name.
        EXPECT_EQ(r->previousAppVersion,
                  c.previous ? std::optional<std::string>(c.previous) : std::nullopt)
            << c.name;
        // Models are copied only along with an upgrade. In the "same version" row the shipped set
        // is complete and the user folder is gone, yet nothing is copied.
        EXPECT_EQ(r->modelsSynced, c.upgraded) << c.name;
        EXPECT_TRUE(r->bundledModelsAvailable) << c.name;
        EXPECT_EQ(models_dir_complete(user(), kShippedModelSet), c.upgraded) << c.name;
        EXPECT_EQ(read_text(state_path()), c.after) << c.name;
    }
}

// No models are shipped here, so modelsSynced stays false although the version was upgraded, and
// the run still succeeds. Comparing the whole dump fixes the key names and their order as well as
// the values.
TEST_F(Maintenance, answers_every_report_field_in_order) {
    write_state(R"({"lastAppVersion":"1.18.1"})");
    MaintenanceMemory memory;
    auto r = run_runtime_maintenance(memory);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(Json(*r).dump(),
              R"({"appVersion":"1.19.0","versionUpgraded":true,"previousAppVersion":"1.18.1",)"
              R"("vcRedistApplied":false,"modelsSynced":false,"bundledModelsAvailable":false,)"
              R"("officeEngineAvailable":false,"legacyLibreofficeRemoved":false,)"
              R"("promptOfficeExtension":false})");
}

TEST_F(Maintenance, a_later_run_still_reports_the_upgrade_an_earlier_one_recorded) {
    ship_models();
    write_state(R"({"lastAppVersion":"1.18.1"})");
    MaintenanceMemory memory;
    std::vector<Result<MaintenanceReport>> reports;
    // Guards `reports` only. The maintenance call stays outside the lock so that the four runs can
    // really overlap.
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            auto r = run_runtime_maintenance(memory);
            std::lock_guard lock(mu);
            reports.push_back(std::move(r));
        });
    // After the joins no other thread touches `reports`, so the rest of the test reads it without
    // the lock.
    for (auto& t : threads) t.join();
    reports.push_back(run_runtime_maintenance(memory));
    int synced = 0;
    for (auto& r : reports) {
        ASSERT_TRUE(r.ok()) << r.error_text();
        EXPECT_TRUE(r->versionUpgraded);
        EXPECT_EQ(r->previousAppVersion, "1.18.1");
        // The bool adds 0 or 1. All five runs report the upgrade from 1.18.1, but just one of them
        // may have copied the models, so the sum must be 1.
        synced += r->modelsSynced;
    }
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(read_text(state_path()), kCurrentState);

    // A new process sees the same version: no upgrade.
    MaintenanceMemory next;
    // The record now holds 1.19.0 and `next` remembers nothing, so there is no upgrade left to
    // report.
    auto again = run_runtime_maintenance(next);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->versionUpgraded);
    EXPECT_EQ(again->previousAppVersion, std::nullopt);
}

TEST_F(Maintenance, a_failed_sync_saves_nothing_and_leaves_the_upgrade_for_the_next_run) {
    ship_models();
    write_state(R"({"lastAppVersion":"1.18.1"})");
    // A plain file under this name makes it impossible to create the models folder below it, which
    // forces the sync to fail.
    write_text(home_ / ".quillbox", "a file where the folder belongs");
    MaintenanceMemory memory;
    auto failed = run_runtime_maintenance(memory);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error_text().rfind("创建模型缓存目录失败: ", 0), 0u) << failed.error_text();
    // The old version must survive the failure. Had 1.19.0 been saved already, the next run would
    // see no upgrade and would not copy the models.
    EXPECT_EQ(read_text(state_path()), R"({"lastAppVersion":"1.18.1"})");

    std::filesystem::remove(home_ / ".quillbox");
    // Uses the same memory on purpose: a failed run must not be remembered as done, or this one
    // would not sync.
    auto r = run_runtime_maintenance(memory);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_TRUE(r->modelsSynced);
    EXPECT_EQ(r->previousAppVersion, "1.18.1");
}

// With two of the three files present the set counts as not available. The run itself succeeds and
// skips the copy, while a direct call to sync_shipped_models() fails with a message.
TEST_F(Maintenance, an_incomplete_shipped_folder_is_not_synced) {
    put_set(shipped(), kShippedModelSet, 2);
    MaintenanceMemory memory;
    auto r = run_runtime_maintenance(memory);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_FALSE(r->bundledModelsAvailable);
    EXPECT_FALSE(r->modelsSynced);
    EXPECT_FALSE(std::filesystem::exists(user()));
    EXPECT_EQ(sync_shipped_models().error_text(), "安装包内无可用 OCR 模型");
}

TEST_F(Maintenance, repair_reports_the_model_state) {
    auto missing = repair_runtime_environment();
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(Json(*missing).dump(),
              R"({"ocrModel":"MISSING","vcRuntime":"N/A","libreoffice":"N/A","ocrRepaired":false,)"
              R"("vcRedistRepaired":false,"messages":["安装包内缺少 OCR 模型，请重新安装砚帆"],)"
              R"("allOk":false})");

    // A complete shipped set is enough for "OK" without a copy in the user folder, so no repair is
    // reported.
    ship_models();
    auto ok = repair_runtime_environment();
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->ocrModel, "OK");
    EXPECT_FALSE(ok->ocrRepaired);
    EXPECT_TRUE(ok->allOk);
    EXPECT_EQ(ok->messages, std::vector<std::string>{"运行环境正常，无需修复"});
}

// Which folder recognition takes, and what the repair and diagnostics read, for each state of
// the user folder.
TEST_F(Maintenance, models_are_found_in_the_user_folder_under_either_set_of_names) {
    struct Case {
        const char* name;
        // Passed to put_set as its count: 3 is a complete set, 1 or 2 a partial one, and 0 leaves
        // the set out.
        int v5, v4;          // files of each set in the user folder
        bool shipped;        // complete in the resource folder
        const char* answer;  // "user-v5", "user-v4", "shipped" or "download"
    } cases[] = {
        {"downloaded set", 3, 0, true, "user-v5"},
        {"synced copy", 0, 3, false, "user-v4"},
        {"both", 3, 3, true, "user-v5"},
        {"partial copy", 0, 2, true, "shipped"},
        {"partial, nothing shipped", 1, 2, false, "download"},
        {"none", 0, 0, true, "shipped"},
    };
    for (const auto& c : cases) {
        // Both folders are rebuilt for each row, as files of an earlier row could complete a set
        // that should be partial.
        std::filesystem::remove_all(user());
        std::filesystem::remove_all(shipped());
        if (c.v5)
            put_set(user(), kDownloadModelSet, c.v5);
        if (c.v4)
            put_set(user(), kShippedModelSet, c.v4);
        if (c.shipped)
            ship_models();
        Emitter events;
        // Nothing listens on port 1, so a download fails at once.
        auto paths = locate_ocr_models(events, ModelSource{"https://127.0.0.1:1", ""});
        // The two sets name their dictionary differently, so its path tells both folder and set.
        // An unexpected path becomes the answer itself and shows up in the failure. In "partial,
        // nothing shipped" the user folder holds three files, one of v5 and two of v4, but neither
        // set is complete, so the lookup falls through to the download and fails.
        const std::string answer = !paths.ok()                                          ? "download"
                                   : paths->dictionary == user() + "/ppocrv5_dict.txt"  ? "user-v5"
                                   : paths->dictionary == user() + "/ppocr_keys_v1.txt" ? "user-v4"
                                   : paths->dictionary == shipped() + "/ppocr_keys_v1.txt"
                                       ? "shipped"
                                       : paths->dictionary;
        EXPECT_EQ(answer, c.answer) << c.name;
        const bool ready = std::string(c.answer) != "download";
        // The ready check, the diagnostics and the repair must agree with the lookup; only the row
        // that needs a download counts as not ready.
        EXPECT_EQ(ocr_models_ready(), ready) << c.name;
        EXPECT_EQ(collect_diagnostic_info({}).ocrModel, ready ? "OK" : "MISSING") << c.name;
        EXPECT_EQ(repair_runtime_environment()->allOk, ready) << c.name;
    }
}

// The files are tried in order and a missing one is passed over; "Linux" is the answer when none
// gives a pretty name, as with `bare`, which has only an ID.
TEST(Diagnostics, describe_the_system_from_os_release) {
    TempDir dir;
    write_text(
        dir / "os-release",
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    write_text(dir / "bare", "ID=x\n");
    struct Case {
        std::vector<std::string> files;
        const char* label;
    } cases[] = {
        {{dir / "os-release"}, "Debian GNU/Linux 12 (bookworm)"},
        {{dir / "missing", dir / "os-release"}, "Debian GNU/Linux 12 (bookworm)"},
        {{dir / "bare"}, "Linux"},
        {{dir / "missing"}, "Linux"},
        {{}, "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(collect_diagnostic_info(c.files).osLabel, c.label);

    // Either kind of quote may enclose the value: double quotes inside single ones stay as they
    // are, and backslash escapes inside double ones are resolved. An empty value gives an empty
    // string.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME='A \"b\"'\n"), "A \"b\"");
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\"say \\\"hi\\\"\"\n"), "say \"hi\"");
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\n"), "");

    auto info = collect_diagnostic_info({dir / "os-release"});
    // The rest of the text depends on the machine, so only the prefix is fixed, and a size above
    // its 6 characters shows that something follows.
    EXPECT_EQ(info.platform.rfind("Linux ", 0), 0u);
    EXPECT_GT(info.platform.size(), 6u);
    // Platform and model state come from the machine that runs the test, as this test does not use
    // the fixture. Both are set to known values before the exact comparison.
    info.platform = "Linux x86_64";
    info.ocrModel = "MISSING";
    // The delimiter j is needed because the text contains a parenthesis followed by a quote, after
    // "bookworm", which would end a plain raw string there.
    const std::string golden =
        R"j({"appVersion":"1.19.0","platform":"Linux x86_64",)j"
        R"j("osLabel":"Debian GNU/Linux 12 (bookworm)","ocrModel":"MISSING",)j"
        R"j("libreoffice":"N/A","vcRuntime":"N/A"})j";
    EXPECT_EQ(Json(info).dump(), golden);
}

}  // namespace
}  // namespace qb
