// Where the "tell us" buttons lead. The feedback window is not part of this build yet; the
// buttons call it so they start working once it exists.
import { WEB_SITE } from "../../app/addresses.generated";
import { invoke } from "../../shell-api";

export function openFeedbackSurvey(): void {
  console.info("[feedback] 反馈窗口暂未提供");
}

export function openWebsite(): void {
  invoke("open_url", { url: WEB_SITE }).catch((e: unknown) =>
    console.warn("[feedback] 打开官网失败", e),
  );
}
