// The settings section 自动文件夹: the switch, one tab per watched folder, and each folder's action,
// levels, marks, result subfolder and the settle time.
import { useState, useSyncExternalStore } from "react";

import { pageSeams, type MascotMessage } from "../app/seams";
import { defaultDirDeps, folderWatchOutputDir, resolveDefaultOutputDir } from "../output";
import type { AppSettings } from "../settings";
import { settingsStore } from "../settings";
import { dialog, invoke } from "../shell-api";
import { BUILTIN_PRESETS, readUserPresets } from "../tools/cleanup/presets";
import { PathPicker, Select, ValidatedNumberInput, Input } from "../kit/controls";
import { SegmentedChoice } from "../kit/dialog";
import { requestOpenTool } from "../workspace/navigation";
import {
  folderWatchActivity,
  folderWatchStatusText,
  type FolderWatchActivityStore,
} from "./activity";
import {
  addWatcher,
  CLEANUP_OUTPUT_SUBDIR,
  removeWatcher,
  watcherTabLabel,
  withAction,
  withDefaultSubdirs,
} from "./section-logic";
import {
  type CompressLevel,
  DEFAULT_OUTPUT_SUBDIR,
  FOLDER_WATCH_ACTIONS,
  folderWatchActionLabel,
  type FolderWatchAction,
  type FolderWatcher,
  MAX_WATCHERS,
} from "./watchers";
import "./folder-watch.css";

export interface FolderWatchSectionDeps {
  settings: {
    get(): Pick<AppSettings, "folderWatch" | "imageCleanup">;
    subscribe(listener: () => void): () => void;
    setPath(path: string, value: unknown): Promise<void>;
  };
  activity: FolderWatchActivityStore;
  pickFolder(current: string): Promise<string | null>;
  openPath(path: string): Promise<unknown>;
  outputDir(watcher: FolderWatcher): Promise<string>;
  baseOutputDir(): Promise<string>;
  say(message: MascotMessage): void;
  openCleanupTool(): void;
}

export const defaultSectionDeps = (): FolderWatchSectionDeps => ({
  settings: settingsStore,
  activity: folderWatchActivity,
  pickFolder: async (current) => {
    const picked = await dialog.open({
      directory: true,
      multiple: false,
      defaultPath: current || undefined,
    });
    return typeof picked === "string" ? picked : null;
  },
  openPath: (path) => invoke("open_path", { path }),
  outputDir: (w) => folderWatchOutputDir(defaultDirDeps, w.outputSubdir),
  baseOutputDir: () => resolveDefaultOutputDir(),
  say: (m) => pageSeams.showMascotMessage(m),
  openCleanupTool: () => requestOpenTool("image-cleanup"),
});

const LEVELS = [
  { value: "standard", label: "标准" },
  { value: "strong", label: "较强" },
] as const;

/** A number field that keeps half-typed text and stores whole numbers within range. */
function RangeField(props: {
  value: number;
  min: number;
  max: number;
  ariaLabel: string;
  onCommit: (n: number) => void;
}) {
  const [text, setText] = useState<string | null>(null);
  const shown = text ?? String(props.value);
  const n = Number(shown);
  const valid = /^\d+$/.test(shown.trim()) && n >= props.min && n <= props.max;
  return (
    <ValidatedNumberInput
      value={shown}
      min={props.min}
      max={props.max}
      invalid={!valid}
      ariaLabel={props.ariaLabel}
      onChange={(t) => {
        setText(t);
        const v = Number(t);
        if (/^\d+$/.test(t.trim()) && v >= props.min && v <= props.max) props.onCommit(v);
      }}
      onBlur={() => setText(null)}
    />
  );
}

export function FolderWatchSection({ deps: given }: { deps?: Partial<FolderWatchSectionDeps> }) {
  const [deps] = useState(() => ({ ...defaultSectionDeps(), ...given }));
  const settings = useSyncExternalStore(deps.settings.subscribe, deps.settings.get);
  const activity = useSyncExternalStore(deps.activity.subscribe, deps.activity.get);
  const fw = settings.folderWatch;
  const [selectedId, setSelectedId] = useState(fw.watchers[0]?.id ?? "");
  const [showSettle, setShowSettle] = useState(false);
  const watcher = fw.watchers.find((w) => w.id === selectedId) ?? fw.watchers[0];
  const index = fw.watchers.indexOf(watcher);

  const store = (list: FolderWatcher[]) => void deps.settings.setPath("folderWatch.watchers", list);
  const update = (next: FolderWatcher) =>
    store(fw.watchers.map((w) => (w.id === next.id ? next : w)));

  const toggle = () => {
    if (!fw.enabled) {
      const list = withDefaultSubdirs(fw.watchers);
      if (list.some((w, i) => w !== fw.watchers[i])) store(list);
    }
    void deps.settings.setPath("folderWatch.enabled", !fw.enabled);
  };
  const chooseAction = (action: FolderWatchAction) => {
    if (watcher.boundFromRoute)
      deps.say({ mood: "happy", message: "这条不再跟着航线，按你刚才选的办" });
    update(withAction(watcher, action, settings.imageCleanup.userPresets));
  };
  const pickFolder = async () => {
    const picked = await deps.pickFolder(watcher.path);
    if (picked) update({ ...watcher, path: picked });
  };
  const openResults = async () => {
    const dir = await deps.outputDir(watcher);
    try {
      if (!dir) throw new Error("no folder");
      await deps.openPath(dir);
    } catch {
      const base = await deps.baseOutputDir();
      if (base) await deps.openPath(base).catch(() => {});
      const sub = watcher.outputSubdir.trim() || DEFAULT_OUTPUT_SUBDIR;
      deps.say({ mood: "sad", message: `结果夹还没建好 · 办完一张后会出现「${sub}」` });
    }
  };

  const failed = activity.lastEvent?.kind === "failed";
  const dot = failed ? "warning" : activity.watching ? "live" : "idle";
  const status = folderWatchStatusText(fw, activity);
  const isPreset = watcher.action === "image.cleanup.preset";
  const userPresets = readUserPresets(settings.imageCleanup.userPresets);
  const presetOptions = [
    ...userPresets.map((p) => ({ value: p.id, label: p.name })),
    ...BUILTIN_PRESETS.map((p) => ({ value: p.id, label: p.label })),
  ];
  const bound = watcher.boundFromRoute ? ` · 跟着航线「${watcher.boundFromRoute}」` : "";

  return (
    <section id="folder-watch" className="qb-fw-section" aria-labelledby="qb-fw-title">
      <header className="qb-fw-head">
        <div>
          <h2 id="qb-fw-title">自动文件夹</h2>
          <p className="qb-fw-desc">往文件夹丢文件，砚帆自动办{bound}</p>
        </div>
        <label className="qb-fw-switch">
          <span>打开</span>
          <input type="checkbox" role="switch" checked={fw.enabled} onChange={toggle} />
        </label>
      </header>
      {fw.enabled && status && (
        <p className="qb-fw-status" data-dot={dot}>
          <span className="qb-fw-dot" aria-hidden />
          {status}
        </p>
      )}

      <div className="qb-fw-row">
        <span className="qb-fw-label">盯着这些文件夹</span>
        <div className="qb-fw-tabs" role="tablist">
          {fw.watchers.map((w, i) => (
            <button
              key={w.id}
              type="button"
              role="tab"
              aria-selected={w.id === watcher.id}
              title={w.path || undefined}
              onClick={() => setSelectedId(w.id)}
            >
              {watcherTabLabel(w, i)}
            </button>
          ))}
          <button
            type="button"
            className="qb-control-button"
            disabled={fw.watchers.length >= MAX_WATCHERS}
            onClick={() => {
              const list = addWatcher(fw.watchers);
              store(list);
              setSelectedId(list.at(-1)!.id);
            }}
          >
            加一条
          </button>
          <button
            type="button"
            className="qb-control-button"
            onClick={() => {
              const list = removeWatcher(fw.watchers, watcher.id);
              store(list);
              setSelectedId(list[Math.min(index, list.length - 1)].id);
            }}
          >
            去掉
          </button>
        </div>
      </div>

      <div className="qb-fw-row">
        <span className="qb-fw-label">看哪个文件夹</span>
        <PathPicker
          value={watcher.path}
          placeholder="选要盯着的文件夹"
          onPick={() => void pickFolder()}
        />
      </div>

      <div className="qb-fw-row">
        <span className="qb-fw-label">自动做什么</span>
        <Select
          ariaLabel="自动做什么"
          value={watcher.action}
          options={FOLDER_WATCH_ACTIONS.map((a) => ({
            value: a,
            label: folderWatchActionLabel(a),
          }))}
          onChange={chooseAction}
        />
      </div>

      {(watcher.action === "image.compress" || watcher.action === "pdf.compress") && (
        <div className="qb-fw-row">
          <span className="qb-fw-label">
            {watcher.action === "image.compress" ? "压图档位" : "压 PDF 档位"}
          </span>
          <SegmentedChoice<CompressLevel>
            ariaLabel="档位"
            options={LEVELS}
            value={
              watcher.action === "image.compress"
                ? watcher.imageCompressLevel
                : watcher.pdfCompressLevel
            }
            onChange={(level) =>
              update(
                watcher.action === "image.compress"
                  ? { ...watcher, imageCompressLevel: level }
                  : { ...watcher, pdfCompressLevel: level },
              )
            }
          />
        </div>
      )}

      {watcher.action === "pdf.merge" && (
        <div className="qb-fw-row">
          <span className="qb-fw-label">攒多久再合</span>
          <div>
            <RangeField
              key={watcher.id}
              value={watcher.batchWindowSec}
              min={3}
              max={60}
              ariaLabel="攒多久再合"
              onCommit={(n) => update({ ...watcher, batchWindowSec: n })}
            />
            <p className="qb-fw-hint">连续丢 PDF，停一会儿合成一本</p>
          </div>
        </div>
      )}

      {isPreset && (
        <div className="qb-fw-row">
          <span className="qb-fw-label">用哪套标记</span>
          <div>
            <div className="qb-fw-inline">
              {presetOptions.length > 0 ? (
                <Select
                  ariaLabel="用哪套标记"
                  value={watcher.presetId}
                  options={presetOptions}
                  onChange={(presetId) => update({ ...watcher, presetId })}
                />
              ) : (
                <span className="qb-fw-empty">还没有标记</span>
              )}
              <button
                type="button"
                className="qb-control-button"
                onClick={() => deps.openCleanupTool()}
              >
                去存标记
              </button>
            </div>
            <p className="qb-fw-hint">
              丢进来按标记抹；净图进结果子目录（默认「清角标」），跟手抹「跟源目录」不是同一处
            </p>
          </div>
        </div>
      )}

      <div className="qb-fw-row">
        <span className="qb-fw-label">结果放到</span>
        <div>
          <div className="qb-fw-inline">
            <Input
              size="sm"
              aria-label="结果放到"
              value={watcher.outputSubdir}
              placeholder={isPreset ? CLEANUP_OUTPUT_SUBDIR : DEFAULT_OUTPUT_SUBDIR}
              onChange={(e) => update({ ...watcher, outputSubdir: e.target.value })}
            />
            <button type="button" className="qb-control-button" onClick={() => void openResults()}>
              打开结果夹
            </button>
          </div>
          <p className="qb-fw-hint">
            {isPreset
              ? "自动进这个子目录；手抹去水印默认跟源图同目录"
              : "默认「自动输出」，跟源文件错开"}
          </p>
        </div>
      </div>

      <button type="button" className="qb-fw-more" onClick={() => setShowSettle((s) => !s)}>
        {showSettle ? "收起" : "等文件写稳再办…"}
      </button>
      {showSettle && (
        <div className="qb-fw-row">
          <span className="qb-fw-label">再等几秒</span>
          <div>
            <RangeField
              value={fw.settleSeconds}
              min={1}
              max={30}
              ariaLabel="再等几秒"
              onCommit={(n) => void deps.settings.setPath("folderWatch.settleSeconds", n)}
            />
            <p className="qb-fw-hint">大文件拷贝慢时可以加长</p>
          </div>
        </div>
      )}
    </section>
  );
}
