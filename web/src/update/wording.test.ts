import { describe, expect, test } from "vitest";

import { friendlyCheckError, friendlyDownloadError, friendlyNetworkError } from "./wording";

describe("update wording", () => {
  // Left: texts the native download answers (its own tests hold the same ones).
  test.each([
    ["下载失败: The requested URL returned error: 404", "安装包地址不存在，可能版本已下架"],
    ["下载失败: Operation timed out after 300000 milliseconds", "下载超时，网络较慢或连接中断"],
    ["下载失败: Could not resolve host: dl.merrowfield.example", "连不上更新站，看看网络再试"],
    [
      "下载失败: Failed to connect to 127.0.0.1 port 9: Connection refused",
      "连不上更新站，看看网络再试",
    ],
    ["下载失败: The requested URL returned error: 403", "下载站暂时进不去，过会再试"],
    ["下载失败: HTTP 204", "下载失败：HTTP 204"],
    ["下载失败: 已有相同安装包正在下载", "下载失败：已有相同安装包正在下载"],
    ["下载地址不在信任列表内", "下载地址未通过安全校验"],
    ["仅支持 HTTPS 下载地址", "仅支持 HTTPS 下载地址"],
    ["读取下载流失败: Transferred a partial file", "下载中断，请检查网络后重试"],
    ["创建临时文件失败: Permission denied", "无法写入更新文件，请检查磁盘空间"],
    ["无法定位缓存目录: HOME unset", "无法写入更新文件，请检查磁盘空间"],
    [
      "下载文件体积异常（4 MB），请检查网络或稍后重试",
      "下载文件体积异常（4 MB），请检查网络或稍后重试",
    ],
    ["安装包不存在，请重新下载", "安装包不存在或已被删除，请重新下载"],
    ["  ", "无法完成下载，请检查网络后重试"],
    ["DMG 文件名不符合预期", "DMG 文件名不符合预期"],
  ])("download %j → %j", (text, want) => {
    expect(friendlyDownloadError(text)).toBe(want);
  });

  test.each([
    ["", "网断了，过会再试"],
    ["暂时无法获取远程版本信息，请检查网络后重试", "暂时拿不到版本信息，过会再试；也可去官网下"],
    ["暂时无法获取远程版本信息，请检查网络后重试。", "暂时拿不到版本信息，过会再试；也可去官网下"],
    ["当前应用版本号无效", "当前应用版本号无效"],
    ["检查更新失败：Request timed out", "连接超时，网络较慢或连接中断"],
    ["检查更新失败：HTTP 404 Not Found", "版本信息地址不存在，可能已下架"],
    ["检查更新失败：下载地址不在信任列表内", "更新地址未通过安全校验"],
    ["检查更新失败：奇怪", "奇怪"],
  ])("check %j → %j", (text, want) => {
    expect(friendlyCheckError(text)).toBe(want);
  });

  test("an unmatched network text is left alone", () => {
    expect(friendlyNetworkError("磁盘已满", "check")).toBe("磁盘已满");
  });
});
