// The page cards of the merge, organise and page-selecting tabs, with the large viewer.
import { useRef, useState } from "react";

import { selectedPagesForMode } from "../expressions";
import { PageViewer } from "../preview";
import {
  clickSelection,
  commitExpressionField,
  inRangeMode,
  moveEntries,
  withoutBlank,
} from "./logic";
import { type PageCard, PageGrid } from "./PageGrid";
import { SELECT_TABS } from "./tabs";
import type { ThumbnailStore } from "./thumbnails";
import type { PdfPageState } from "./use-pdf-page";

export function PageCards({ page, thumbs }: { page: PdfPageState; thumbs: ThumbnailStore }) {
  const { tab, files, params, patch } = page;
  const [viewerAt, setViewerAt] = useState<number | null>(null);
  const anchor = useRef<number | null>(null);
  let cards: PageCard[];
  let header: React.ReactNode;
  let hint: string;
  let onMove: ((id: string, t: { id: string; before: boolean }) => void) | undefined;
  let onRemove: ((id: string) => void) | undefined;
  let onClick: (index: number, shift: boolean) => void = (i) => setViewerAt(i);
  let onDoubleClick: ((index: number) => void) | undefined;
  let removeBlank: (() => void) | undefined;
  const anyUnknown = files.some((f) => f.pageCount === undefined && !f.encrypted);

  if (tab === "merge") {
    const list = page.mergePages;
    cards = list.map((m, i) => ({
      id: m.id,
      path: m.path,
      pageNumber: m.pageIndex + 1,
      label: `第 ${i + 1} 张`,
      footer: `${m.name} · 原第 ${m.pageIndex + 1} 页`,
      removable: list.length > 1,
    }));
    onMove = (id, t) => page.setMergePages(moveEntries(list, [id], t));
    onRemove = (id) => list.length > 1 && page.setMergePages(list.filter((m) => m.id !== id));
    const kept = withoutBlank(list, (m) => thumbs.isBlank(m.path, m.pageIndex + 1));
    if (kept) removeBlank = () => page.setMergePages(kept);
    hint = "拖卡片调序，点一下放大";
  } else if (tab === "organize") {
    const file = files[0];
    const order = params.pageOrder;
    cards = file
      ? order.map((p, i) => ({
          id: `o:${p}`,
          path: file.path,
          pageNumber: p + 1,
          label: `第 ${p + 1} 页`,
          footer: p !== i ? `→ ${i + 1}` : undefined,
          removable: order.length > 1,
        }))
      : [];
    const idOf = (id: string) => Number(id.slice(2));
    onMove = (id, t) => {
      const entries = order.map((p) => ({ id: `o:${p}` }));
      patch({ pageOrder: moveEntries(entries, [id], t).map((e) => idOf(e.id)) });
    };
    onRemove = (id) =>
      order.length > 1 && patch({ pageOrder: order.filter((p) => p !== idOf(id)) });
    const kept = file ? withoutBlank(order, (p) => thumbs.isBlank(file.path, p + 1)) : null;
    if (kept) removeBlank = () => patch({ pageOrder: kept });
    hint = "拖卡片调序，点一下放大";
  } else {
    const range = SELECT_TABS.has(tab) && inRangeMode(tab, params);
    cards = files.flatMap((f) =>
      Array.from({ length: f.pageCount ?? 0 }, (_, i) => ({
        id: `${f.id}:${i}`,
        path: f.path,
        pageNumber: i + 1,
        label: `第 ${i + 1} 页`,
        footer: files.length > 1 ? f.name : undefined,
      })),
    );
    const total = Math.max(0, ...files.map((f) => f.pageCount ?? 0));
    const selected = new Set(
      selectedPagesForMode(range ? "range" : "all", params.pageRangeExpr, total),
    );
    cards = cards.map((c) => ({ ...c, selected: selected.has(c.pageNumber) }));
    if (range) {
      onClick = (i, shift) => {
        const p = cards[i].pageNumber;
        const next = clickSelection(params.pageRangeExpr, p, shift, anchor.current);
        anchor.current = p;
        patch(commitExpressionField(next));
      };
      onDoubleClick = (i) => setViewerAt(i);
      const k = range ? selected.size : 0;
      hint = `点击选页 · Shift 连选 · 双击放大${k > 0 ? ` · 已选 ${k} 页` : ""}`;
    } else {
      hint = "点击缩略图放大；紫色边框为将处理的页";
    }
  }

  const blanks = cards.filter((c) => thumbs.isBlank(c.path, c.pageNumber)).length;
  header = (
    <>
      <span>共 {cards.length} 页</span>
      {anyUnknown || thumbs.loading ? <span className="qb-pdf-note">分析中…</span> : null}
      {blanks > 0 ? <span className="qb-pdf-note">检测到 {blanks} 页疑似空白</span> : null}
      {(tab === "merge" || tab === "organize") && removeBlank ? (
        <button type="button" className="qb-control-button" onClick={removeBlank}>
          一键删除疑似空白页
        </button>
      ) : null}
    </>
  );

  return (
    <>
      <PageGrid
        cards={cards}
        thumbs={thumbs}
        header={header}
        hint={hint}
        onMove={onMove}
        onRemove={onRemove}
        onClick={onClick}
        onDoubleClick={onDoubleClick}
      />
      {viewerAt !== null && cards.length > 0 ? (
        <PageViewer
          pages={cards.map((c) => ({
            path: c.path,
            pageNumber: c.pageNumber,
            title: typeof c.footer === "string" ? `${c.footer}` : `第 ${c.pageNumber} 页`,
            thumbnail: thumbs.get(c.path, c.pageNumber)?.dataUrl ?? null,
          }))}
          startIndex={viewerAt}
          onClose={() => setViewerAt(null)}
        />
      ) : null}
    </>
  );
}
