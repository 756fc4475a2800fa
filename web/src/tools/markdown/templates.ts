// Starting points for a new document.

// Covers come from an online placeholder-image service; offline they are skipped like any
// image that does not load.
export const TEMPLATE_COVERS = {
  "social-post": "https://picsum.photos/seed/quillbox-social/1080/600",
  "product-intro": "https://picsum.photos/seed/quillbox-product/1080/600",
  "event-notice": "https://picsum.photos/seed/quillbox-event/1080/600",
} as const;

export interface Template {
  id: string;
  label: string;
  description: string;
  source: string;
}

export const TEMPLATES: readonly Template[] = [
  {
    id: "social-post",
    label: "社交图文",
    description: "适合小红书、公众号图文排版",
    source: `# 今天想和你分享一件小事

![封面](${TEMPLATE_COVERS["social-post"]})

## 起因

写下让你停下来的那个瞬间。

## 三个收获

- 第一点
- 第二点
- 第三点

> 一句想让读者记住的话。

喜欢的话，点个赞再走吧～
`,
  },
  {
    id: "product-intro",
    label: "产品介绍",
    description: "适合产品详情页、商品介绍",
    source: `# 产品名称

![产品图](${TEMPLATE_COVERS["product-intro"]})

一句话说清楚它解决什么问题。

## 核心卖点

- **卖点一**：简短说明
- **卖点二**：简短说明
- **卖点三**：简短说明

## 规格参数

| 项目 | 参数 |
| --- | --- |
| 尺寸 | 120 × 60 mm |
| 重量 | 180 g |
| 颜色 | 黑 / 白 |

> 售后与联系方式写在这里。
`,
  },
  {
    id: "work-report",
    label: "工作报告",
    description: "适合周报、月报、项目汇报",
    source: `# 工作报告（第 X 周）

## 本周完成

- [x] 事项一
- [x] 事项二
- [ ] 事项三（进行中）

## 关键数据

| 指标 | 本周 | 上周 |
| --- | --- | --- |
| 指标 A | 0 | 0 |
| 指标 B | 0 | 0 |

## 问题与风险

> 需要协调的事项写在这里。

## 下周计划

1. 计划一
2. 计划二
`,
  },
  {
    id: "event-notice",
    label: "活动通知",
    description: "适合活动公告、培训通知",
    source: `# 活动通知

![活动海报](${TEMPLATE_COVERS["event-notice"]})

## 活动信息

- **时间**：X 月 X 日 14:00
- **地点**：XX 会议室
- **对象**：全体成员

## 活动安排

| 时间 | 内容 |
| --- | --- |
| 14:00 | 签到 |
| 14:30 | 主题分享 |
| 16:00 | 交流 |

> 请提前十分钟到场。
`,
  },
];
