// Where the "tell us" buttons lead. The feedback window and the web site links are not part of
// this build yet; the buttons call these so they start working once those exist.

export function openFeedbackSurvey(): void {
  console.info("[feedback] 反馈窗口暂未提供");
}

export function openWebsite(): void {
  console.info("[feedback] 官网链接暂未提供");
}
