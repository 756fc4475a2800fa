// What the page shows while the feedback window opens, and the way out when it cannot.
import { useSyncExternalStore } from "react";

import { DialogFrame } from "../kit/dialog/DialogFrame";
import {
  dismissFeedbackSurveyUi,
  getFeedbackSurveyUiPhase,
  openFeedbackSurveyInBrowser,
  subscribeFeedbackSurveyUi,
} from "../workspace/home/feedback";

export function FeedbackSurveyDialog() {
  const phase = useSyncExternalStore(subscribeFeedbackSurveyUi, getFeedbackSurveyUiPhase);
  if (phase === "opening")
    return (
      <DialogFrame open title="正在打开问卷…" className="qb-feedback-dialog">
        <p className="qb-feedback-dialog-text">正在打开「用户反馈」窗口，请稍候。</p>
      </DialogFrame>
    );
  return (
    <DialogFrame
      open={phase === "failed"}
      title="无法在应用内打开"
      onClose={dismissFeedbackSurveyUi}
      className="qb-feedback-dialog"
    >
      <p className="qb-feedback-dialog-text">
        应用内窗口未能创建。可改用系统浏览器填写，内容相同。
      </p>
      <div className="qb-feedback-dialog-buttons">
        <button
          type="button"
          className="qb-feedback-dialog-cancel"
          onClick={dismissFeedbackSurveyUi}
        >
          取消
        </button>
        <button type="button" className="qb-button-primary" onClick={openFeedbackSurveyInBrowser}>
          改用浏览器
        </button>
      </div>
    </DialogFrame>
  );
}
