/*
 * Pins the command table that the page calls by name: run mode, argument keys and pool failure
 * text for each command. The expected rows are written out by hand and compared with what
 * command_table() returns, so a change to a command must be made here as well. Equal row counts, a
 * lookup of every pinned name and the separate check for unique names together prove that the two
 * sets match.
 */
#include <gtest/gtest.h>

#include "lib/command_table.h"

namespace qb {
namespace {

// The expected form of one row. The keys are compared as a list, so their order counts as well as
// their spelling. In the rows below, pool_failure has a text just where the mode is task_pool and
// is empty for the others.
struct PinnedRow {
    const char* name;
    RunMode mode;
    std::vector<std::string_view> keys;
    const char* pool_failure;
};

// Every row that exists, as the page relies on it. Grows as commands land.
const PinnedRow kRows[] = {
    {"pdf_read", RunMode::task_pool, {"path"}, "读取任务异常结束: "},
    {"pdf_save", RunMode::task_pool, {"path", "bytes"}, "写入任务异常结束: "},
    {"pdf_default_dir", RunMode::sync, {}, ""},
    {"file_rename", RunMode::sync, {"from", "to"}, ""},
    {"write_text_docx", RunMode::sync, {"path", "text"}, ""},
    {"docx_meaningful_chars", RunMode::sync, {"path"}, ""},
    {"office_to_pdf", RunMode::task_pool, {"inputPath", "outputDir"}, "转换任务异常结束: "},
    {"pdf_to_docx", RunMode::task_pool, {"inputPath", "outputDir"}, "转换任务异常结束: "},
    {"office_engine_available", RunMode::sync, {}, ""},
    {"get_office_extension_status", RunMode::sync, {}, ""},
    {"install_office_extension", RunMode::task, {}, ""},
    {"install_office_extension_from_path", RunMode::sync, {"path", "version"}, ""},
    {"uninstall_office_extension", RunMode::sync, {}, ""},
    {"excel_split_cmd", RunMode::task, {"items", "progressId"}, ""},
    {"excel_merge_cmd", RunMode::task_pool, {"req", "progressId"}, "合并中断："},
    {"ocr_images",
     RunMode::task_pool,
     {"paths", "language", "minConfidence", "progressId"},
     "OCR 任务异常结束: "},
    {"excel_to_csv_cmd", RunMode::task, {"items", "progressId"}, ""},
    {"compress_images_cmd",
     RunMode::task_pool,
     {"items", "level", "jpegQuality", "targetBytes", "forceWebp", "progressId"},
     "压缩任务异常结束: "},
    {"image_file_metrics", RunMode::sync, {"path"}, ""},
    {"convert_images_cmd",
     RunMode::task_pool,
     {"items", "targetFormat", "quality", "progressId"},
     "转换任务异常结束: "},
    {"save_canvas_image",
     RunMode::task_pool,
     {"path", "bytes", "quality"},
     "保存图片任务异常结束: "},
    {"inpaint_image",
     RunMode::task_pool,
     {"inputPath", "outputPath", "regions", "edgeBoost", "preferGpu", "progressId"},
     "消除任务中断: "},
    {"cancel_inpaint", RunMode::sync, {}, ""},
    {"get_inpaint_accel_status", RunMode::sync, {}, ""},
    {"get_inpaint_extension_status", RunMode::sync, {}, ""},
    {"install_inpaint_extension", RunMode::task, {"progressId"}, ""},
    {"install_inpaint_extension_from_path",
     RunMode::task_pool,
     {"path", "version", "progressId"},
     "安装模型失败: "},
    {"uninstall_inpaint_extension", RunMode::sync, {}, ""},
    {"get_markitdown_extension_status", RunMode::sync, {}, ""},
    {"install_markitdown_extension", RunMode::task_pool, {"progressId"}, "安装任务异常结束: "},
    {"install_markitdown_extension_from_path",
     RunMode::task_pool,
     {"path", "progressId"},
     "安装任务异常结束: "},
    {"uninstall_markitdown_extension", RunMode::sync, {}, ""},
    {"markitdown_convert", RunMode::task_pool, {"inputPath", "outputPath"}, "转换任务异常结束: "},
    {"folder_watch_start", RunMode::sync, {"path", "paths", "ignoreDirs"}, ""},
    {"folder_watch_stop", RunMode::sync, {}, ""},
    {"app_info", RunMode::sync, {}, ""},
    {"file_stat", RunMode::sync, {"path"}, ""},
    {"open_path", RunMode::sync, {"path"}, ""},
    {"open_url", RunMode::sync, {"url"}, ""},
    {"reveal_path", RunMode::sync, {"path"}, ""},
    {"sync_window_theme", RunMode::sync, {"theme"}, ""},
    {"print_current_webview", RunMode::task, {}, ""},
    {"quit_for_update", RunMode::sync, {}, ""},
    {"get_cli_open_paths", RunMode::sync, {}, ""},
    {"download_update_package",
     RunMode::task,
     {"url", "fileName", "packageKind", "progressId"},
     ""},
    {"validate_update_installer", RunMode::sync, {"path", "packageKind"}, ""},
    {"install_mac_update_silent", RunMode::task_pool, {"path"}, "安装任务异常结束: "},
    {"open_mac_update_dmg", RunMode::task_pool, {"path"}, "挂载任务异常结束: "},
    {"schedule_install_after_exit", RunMode::sync, {"path"}, ""},
    {"get_update_install_lock_status", RunMode::sync, {}, ""},
    {"clear_update_install_lock", RunMode::sync, {}, ""},
    {"run_runtime_maintenance_cmd", RunMode::task_pool, {}, "运行时修复任务异常结束: "},
    {"repair_runtime_environment_cmd", RunMode::task_pool, {}, "环境修复任务异常结束: "},
    {"get_diagnostic_info", RunMode::sync, {}, ""},
};

TEST(CommandTable, holds_exactly_the_pinned_rows) {
    auto table = command_table();
    // Stops the test at once on a different count. This is what catches a command that was added
    // to the table but not pinned, since the loop below looks in the other direction.
    ASSERT_EQ(table.size(), std::size(kRows));
    for (const auto& pin : kRows) {
        // Rows are found by name, so the order of the table is free and may differ from the list
        // above.
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const CommandRow& r) { return r.name == pin.name; });
        // Ends the test when a name is missing, because the checks after it read through the
        // iterator and must not do so at the end.
        ASSERT_NE(it, table.end()) << pin.name;
        EXPECT_EQ(it->mode, pin.mode) << pin.name;
        EXPECT_EQ(it->keys, pin.keys) << pin.name;
        EXPECT_EQ(it->pool_failure, pin.pool_failure) << pin.name;
        // A row has exactly one of two entry points. A task_pool row sets prepare and leaves run
        // empty; sync and task rows do the reverse. For example, inpaint_image must have prepare,
        // while cancel_inpaint must have run. A row with both or neither fails one of these two
        // checks.
        EXPECT_EQ(bool(it->prepare), pin.mode == RunMode::task_pool) << pin.name;
        EXPECT_EQ(bool(it->run), pin.mode != RunMode::task_pool) << pin.name;
    }
}

TEST(CommandTable, names_are_unique) {
    auto table = command_table();
    // Compares every pair once, as j starts after i. The lookup above stops at the first match, so
    // without this test a second row with the same name could hide behind it.
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].name, table[j].name);
}

}  // namespace
}  // namespace qb
