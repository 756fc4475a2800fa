// 帮助与支持: the update side's help cards, then the guides shown again.
import { pageSeams } from "../../app/seams";
import { hintStore } from "../../onboarding/hints";
import { requestOnboardingReopen } from "../../onboarding/reopen";
import { resetTours } from "../../onboarding/tour-flags";
import { dialog } from "../../shell-api";
import { Card, Row } from "./parts";

const say = (text: string, title: string) =>
  dialog.message(text, { title, kind: "info" }).catch(() => {});

export function SupportTab() {
  return (
    <>
      {pageSeams.renderSettingsSlot("support")}
      <Card title="引导">
        <Row label="重新查看欢迎引导" hint="欢迎页、本地隐私、自动文件夹与功能介绍">
          <button type="button" className="qb-set-button" onClick={requestOnboardingReopen}>
            查看
          </button>
        </Row>
        <Row label="重看界面引导" hint="工作台高亮（搜索 / 自动文件夹 / 航线），下一步逐步说明">
          <button
            type="button"
            className="qb-set-button"
            onClick={() => {
              resetTours();
              void say(
                "已重置。返回工作台将重新播放引导；进入「航线」页也会再次出现。",
                "界面引导",
              );
            }}
          >
            重看
          </button>
        </Row>
        <Row label="重看操作提示" hint="各工具空态说明，以及顶部快捷键提示（搜索 / 全局保存）">
          <button
            type="button"
            className="qb-set-button"
            onClick={() => {
              hintStore.reset();
              void say("操作提示与快捷键提示将在下次进入相应页面时重新显示。", "已重置操作提示");
            }}
          >
            重置
          </button>
        </Row>
      </Card>
    </>
  );
}
