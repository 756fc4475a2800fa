// 工作方式: behaviour, the mascot, the queue, then automatic folders, naming, recognition and
// the extensions.
import { defaultSeams } from "../../app/seams";
import { FolderWatchSection } from "../../folder-watch/FolderWatchSection";
import { SegmentedChoice } from "../../kit/dialog";
import { Select } from "../../kit/controls";
import type { AppSettings } from "../../settings";
import { taskQueue } from "../../tasks";
import { InpaintExtensionPanel } from "../../tools/cleanup/InpaintExtensionPanel";
import { MarkitdownExtensionPanel } from "../../tools/markitdown/MarkitdownExtensionPanel";
import { OfficeExtensionPanel } from "../../tools/office/OfficeExtensionPanel";
import { KeyRecorder } from "./KeyRecorder";
import { OcrSection } from "./OcrSection";
import { OutputNamingSection } from "./OutputNamingSection";
import { Card, Foldable, Group, Row, Toggle, saveSetting } from "./parts";

type Behavior = AppSettings["behavior"];

const VIEW_MODES: { value: "preview" | "list"; label: string }[] = [
  { value: "preview", label: "预览" },
  { value: "list", label: "列表" },
];

const CLOSE_ACTIONS: { value: Behavior["closeAction"]; label: string }[] = [
  { value: "minimize", label: "最小化到托盘" },
  { value: "exit", label: "退出程序" },
];

const KEEP_DAYS = [
  { value: "0", label: "永久" },
  { value: "7", label: "7 天" },
  { value: "30", label: "30 天" },
];

const CONCURRENCY = ["1", "2", "3", "4"].map((n) => ({ value: n, label: n }));

const MASCOT_POSITIONS = ["mascotX", "mascotY", "mascotDesktopX", "mascotDesktopY"];

const warn = (what: string) => (e: unknown) => console.warn(`[settings] ${what}失败`, e);

/** The system-wide search key follows its setting once it is stored. */
async function saveSearchShortcut(path: string, value: unknown): Promise<void> {
  await saveSetting(path, value);
  await defaultSeams.syncGlobalSearchShortcut().catch(warn("注册全局搜索快捷键"));
}

function ShortcutRows({ b }: { b: Behavior }) {
  return (
    <Group title="快捷键">
      <Row label="全局搜索">
        <KeyRecorder
          label="全局搜索"
          value={b.searchShortcutKey}
          enabled={b.searchShortcut}
          onKey={(k) => void saveSearchShortcut("behavior.searchShortcutKey", k)}
          onEnabled={(on) => void saveSearchShortcut("behavior.searchShortcut", on)}
        />
      </Row>
      <Row label="全局保存">
        <KeyRecorder
          label="全局保存"
          value={b.globalSaveShortcutKey}
          onKey={(k) => void saveSetting("behavior.globalSaveShortcutKey", k)}
        />
      </Row>
      <Row label="右侧操作栏">
        <KeyRecorder
          label="右侧操作栏"
          value={b.inspectorPanelShortcutKey}
          enabled={b.inspectorPanelShortcut}
          onKey={(k) => void saveSetting("behavior.inspectorPanelShortcutKey", k)}
          onEnabled={(on) => void saveSetting("behavior.inspectorPanelShortcut", on)}
        />
      </Row>
    </Group>
  );
}

function MascotStylePick({ b }: { b: Behavior }) {
  const styles = [
    { value: "sphere", label: "果冻球" },
    { value: "bean", label: "团子" },
  ] as const;
  return (
    <div className="qb-set-mascots" role="radiogroup" aria-label="阿帆样式">
      {styles.map((s) => (
        <button
          key={s.value}
          type="button"
          role="radio"
          aria-checked={b.mascotStyle === s.value}
          className="qb-set-mascot"
          disabled={!b.mascotEnabled}
          onClick={() => void saveSetting("behavior.mascotStyle", s.value)}
        >
          <span className="qb-set-mascot-tiles" aria-hidden>
            <span className="qb-set-mascot-tile" data-tone="light">
              <span className="qb-set-mascot-body" data-style={s.value} />
            </span>
            <span className="qb-set-mascot-tile" data-tone="dark">
              <span className="qb-set-mascot-body" data-style={s.value} />
            </span>
          </span>
          {s.label}
        </button>
      ))}
    </div>
  );
}

function BehaviourCard({ b }: { b: Behavior }) {
  const toggle = (path: keyof Behavior, label: string) => (
    <Toggle
      label={label}
      checked={b[path] as boolean}
      onChange={(v) => void saveSetting(`behavior.${path}`, v)}
    />
  );
  return (
    <Card title="行为">
      <ShortcutRows b={b} />
      <Group title="PDF 工作区">
        <Row label="PDF 页预览默认视图">
          <SegmentedChoice
            ariaLabel="PDF 页预览默认视图"
            options={VIEW_MODES}
            value={b.pdfPagesViewMode}
            onChange={(v) => void saveSetting("behavior.pdfPagesViewMode", v)}
          />
        </Row>
      </Group>
      <Group title="OCR 工作区">
        <Row label="OCR 图片默认视图">
          <SegmentedChoice
            ariaLabel="OCR 图片默认视图"
            options={VIEW_MODES}
            value={b.ocrImagesViewMode}
            onChange={(v) => void saveSetting("behavior.ocrImagesViewMode", v)}
          />
        </Row>
      </Group>
      <Group title="任务完成后">
        <Row label="完成后自动打开所在目录" hint="图片 OCR 除外，结果在应用里看">
          {toggle("autoReveal", "完成后自动打开所在目录")}
        </Row>
        <Row label="完成后自动打开输出文件" hint="图片 OCR 除外">
          {toggle("autoOpen", "完成后自动打开输出文件")}
        </Row>
      </Group>
      <Group title="窗口与退出">
        <Row label="登录时启动砚帆" hint="开了会在托盘待命，不弹主窗">
          <Toggle
            label="登录时启动砚帆"
            checked={b.launchAtLogin}
            onChange={(v) => void defaultSeams.setLaunchAtLogin(v).catch(warn("设置登录时启动"))}
          />
        </Row>
        <Row label="点击关闭按钮">
          <SegmentedChoice
            ariaLabel="点击关闭按钮"
            options={CLOSE_ACTIONS}
            value={b.closeAction}
            onChange={(v) => {
              void saveSetting("behavior.closeAction", v);
              void saveSetting("behavior.closeActionPrompted", true);
            }}
          />
        </Row>
        <Row label="退出砚帆">
          <button
            type="button"
            className="qb-set-button"
            onClick={() => void defaultSeams.exitApplication().catch(warn("退出"))}
          >
            退出
          </button>
        </Row>
      </Group>
      <Foldable title="阿帆" defaultOpen>
        <Row label="桌面阿帆">{toggle("mascotEnabled", "桌面阿帆")}</Row>
        <Row
          label="放到桌面上陪着"
          hint="开了会出现在系统桌面；关了只在砚帆里"
          disabled={!b.mascotEnabled}
        >
          <Toggle
            label="放到桌面上陪着"
            checked={b.mascotOnDesktop}
            disabled={!b.mascotEnabled}
            onChange={(v) => void saveSetting("behavior.mascotOnDesktop", v)}
          />
        </Row>
        <Row label="重置位置">
          <button
            type="button"
            className="qb-set-button"
            onClick={() => {
              for (const key of MASCOT_POSITIONS) void saveSetting(`behavior.${key}`, -1);
            }}
          >
            重置位置
          </button>
        </Row>
        <Row label="阿帆样式">
          <MascotStylePick b={b} />
        </Row>
      </Foldable>
      <Foldable title="任务队列">
        <Row label="同时处理任务数">
          <SegmentedChoice
            ariaLabel="同时处理任务数"
            options={CONCURRENCY}
            value={String(b.taskConcurrency)}
            onChange={(v) => void saveSetting("behavior.taskConcurrency", Number(v))}
          />
        </Row>
        <Row label="取消运行中任务前确认">{toggle("confirmCancel", "取消运行中任务前确认")}</Row>
        <Row label="自动清理已完成任务" hint="0 天表示永久保留">
          <Select
            ariaLabel="自动清理已完成任务"
            options={KEEP_DAYS}
            value={String(b.keepCompletedDays)}
            onChange={(v) => {
              const days = Number(v);
              void saveSetting("behavior.keepCompletedDays", days).then(() =>
                taskQueue.purgeStaleCompleted(days).catch(warn("清理已完成任务")),
              );
            }}
          />
        </Row>
      </Foldable>
    </Card>
  );
}

export function BehaviorTab({ settings }: { settings: AppSettings }) {
  return (
    <>
      <BehaviourCard b={settings.behavior} />
      <FolderWatchSection />
      <OutputNamingSection output={settings.output} />
      <OcrSection minConfidence={settings.ocr.minConfidence} />
      <div id="extensions" className="qb-set-extensions" tabIndex={-1}>
        <Card title="Word / Excel / PPT 转 PDF">
          <OfficeExtensionPanel />
        </Card>
        <Card title="文档转 Markdown">
          <MarkitdownExtensionPanel />
        </Card>
        <Card title="消除笔模型">
          <InpaintExtensionPanel />
        </Card>
      </div>
    </>
  );
}
