// The page-range block: all pages or chosen ones, by start and end or by a page list.
import { useEffect, useState } from "react";

import { SegmentedChoice } from "../../../kit/dialog";
import { InspectorBlock } from "../../../kit/layout";
import { removePageSpan } from "../expressions";
import {
  commitExpressionField,
  commitRangeFields,
  inRangeMode,
  type PdfParams,
  RANGE_LABELS,
  rangeModePatch,
  rangeSummary,
  RUN_CHIPS_SHOWN,
} from "./logic";
import type { PdfTab } from "./tabs";

export interface RangeBlockProps {
  tab: PdfTab;
  params: PdfParams;
  patch: (p: Partial<PdfParams>) => void;
  fileCount: number;
  pageCount?: number;
  probing: boolean;
}

export function RangeBlock({ tab, params, patch, fileCount, pageCount, probing }: RangeBlockProps) {
  const range = inRangeMode(tab, params);
  const [start, setStart] = useState(params.pageRangeStart);
  const [end, setEnd] = useState(params.pageRangeEnd);
  const [list, setList] = useState(params.pageRangeExpr);
  const [listOpen, setListOpen] = useState(false);
  const [allChips, setAllChips] = useState(false);
  useEffect(() => setStart(params.pageRangeStart), [params.pageRangeStart]);
  useEffect(() => setEnd(params.pageRangeEnd), [params.pageRangeEnd]);
  useEffect(() => setList(params.pageRangeExpr), [params.pageRangeExpr]);

  const summary = rangeSummary(params.pageRangeExpr, fileCount, pageCount, probing);
  const commitFields = () => patch(commitRangeFields(start, end, pageCount));
  const commitList = () => patch(commitExpressionField(list));
  const chips = allChips ? summary.runs : summary.runs.slice(0, RUN_CHIPS_SHOWN);
  const more = summary.runs.length - RUN_CHIPS_SHOWN;

  return (
    <InspectorBlock title={RANGE_LABELS[tab] ?? "应用范围"} className="qb-pdf-range">
      <SegmentedChoice
        ariaLabel={RANGE_LABELS[tab] ?? "应用范围"}
        options={[
          { value: "all", label: tab === "split" ? "每页一份" : "全部页面" },
          { value: "range", label: "指定页码" },
        ]}
        value={range ? "range" : "all"}
        onChange={(v) => patch(rangeModePatch(tab, v === "range"))}
      />
      {range ? (
        <>
          <div className="qb-pdf-range__fields">
            <label>
              起始
              <input
                aria-label="起始"
                inputMode="numeric"
                value={start}
                onChange={(e) => setStart(e.target.value)}
                onBlur={commitFields}
              />
            </label>
            <span>至</span>
            <label>
              <input
                aria-label="结束"
                inputMode="numeric"
                value={end}
                onChange={(e) => setEnd(e.target.value)}
                onBlur={commitFields}
              />
              结束
            </label>
          </div>
          <p className="qb-pdf-range__check" data-invalid={!summary.valid || undefined}>
            {summary.check}
          </p>
          {summary.runsText ? <p className="qb-pdf-note">{summary.runsText}</p> : null}
          {summary.runs.length > 1 ? (
            <div className="qb-pdf-range__chips">
              {chips.map(([a, b]) => {
                const run = a === b ? `${a}` : `${a}–${b}`;
                return (
                  <button
                    type="button"
                    key={`${a}-${b}`}
                    className="qb-pdf-chip"
                    title={`移除 ${run}`}
                    onClick={() =>
                      patch(commitExpressionField(removePageSpan(params.pageRangeExpr, a, b)))
                    }
                  >
                    {run} ×
                  </button>
                );
              })}
              {more > 0 ? (
                <button
                  type="button"
                  className="qb-pdf-chip"
                  onClick={() => setAllChips((v) => !v)}
                >
                  {allChips ? "收起" : `+${more} 段…`}
                </button>
              ) : null}
            </div>
          ) : null}
          <button type="button" className="qb-link-button" onClick={() => setListOpen((v) => !v)}>
            {listOpen ? "收起高级：页码列表" : "高级：页码列表（如 1,3,5-8）"}
          </button>
          {listOpen ? (
            <label className="qb-pdf-range__list">
              页码列表
              <input
                aria-label="页码列表"
                placeholder="如 1,3,5-8"
                value={list}
                onChange={(e) => setList(e.target.value)}
                onBlur={commitList}
                onKeyDown={(e) => {
                  if (e.key === "Enter") commitList();
                }}
              />
            </label>
          ) : null}
        </>
      ) : null}
    </InspectorBlock>
  );
}
