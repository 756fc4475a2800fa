// The steps of the home tour and the workflows tour, on the guide ids of their pages.
import { GUIDE_IDS } from "../kit/guide-ids";
import type { Placement } from "./tour-placement";

export interface TourStep {
  id: string;
  title: string;
  description: string;
  /** The `data-guide` of the element shown; none for a centred step. */
  target?: string;
  placement: Placement;
}

export const HOME_TOUR: readonly TourStep[] = [
  {
    id: "welcome",
    title: "工作台导览",
    description: "花半分钟认路：搜一下、跑航线、自动文件夹——这三样最常用。",
    placement: "center",
  },
  {
    id: "search",
    title: "搜工具或航线",
    description: "打几个字就能找到。Esc 清空，Enter 打开第一条；随时 Ctrl+K。",
    target: GUIDE_IDS.homeSearch,
    placement: "below",
  },
  {
    id: "autofolder",
    title: "自动文件夹",
    description:
      "丢进去就办。可抄：发票盒→识别文字；每周清角标→按标记抹，净图进「清角标」；「待压」→压图；外发→洗掉隐藏信息。工作台能开关，细项在设置里。",
    target: GUIDE_IDS.homeAutofolder,
    placement: "below",
  },
  {
    id: "routes",
    title: "推荐航线",
    description: "多步活串成一条线。点「开始」跟着走；「查看全部」看更多场景。",
    target: GUIDE_IDS.homeRoutes,
    placement: "above",
  },
  {
    id: "sidebar",
    title: "侧栏「航线」",
    description: "岗位筛选、完整列表、「另存为我的」都在这儿，随时从侧栏进。",
    target: GUIDE_IDS.sidebarRoutes,
    placement: "below",
  },
  {
    id: "done",
    title: "可以开工了",
    description: "侧栏也能点常用工具。想再看一遍：设置 → 帮助 → 重看界面引导。",
    placement: "center",
  },
];

export const ROUTES_TOUR: readonly TourStep[] = [
  {
    id: "intro",
    title: "航线页",
    description:
      "推荐场景开箱即用；看中了就「另存为我的」，可改名字、输出夹和压缩档位；单步场景还能绑到自动文件夹。",
    placement: "center",
  },
  {
    id: "tabs",
    title: "推荐 / 我的",
    description: "先从推荐选场景；另存后会出现在「我的」，方便一键再跑。",
    target: GUIDE_IDS.routesTabs,
    placement: "below",
  },
  {
    id: "filter",
    title: "搜索与岗位",
    description: "可按名称搜索，或按财务 / 行政等岗位筛选推荐航线。",
    target: GUIDE_IDS.routesFilters,
    placement: "below",
  },
  {
    id: "card",
    title: "开始 · 另存 · 绑文件夹",
    description:
      "「开始」进工具；「另存」可改名称、输出夹和压图/PDF 档位；「绑到这个文件夹」只会自动当前这一步，多步航线没有这个按钮。",
    target: GUIDE_IDS.routesCard,
    placement: "above",
  },
];
