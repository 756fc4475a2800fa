// Where the "tell us" buttons lead: the feedback survey and the web site.
import { SURVEY_URL, WEB_SITE } from "../../app/addresses.generated";
import { createFeedbackSurvey, type FeedbackSurveyPhase } from "../../mascot/feedback-survey";
import { invoke, windows } from "../../shell-api";

const survey = createFeedbackSurvey({
  address: SURVEY_URL,
  findWindow: (label) => windows.getWindow(label),
  createWindow: (label, options) => windows.createWindow(label, options),
  openUrl: (url) => invoke("open_url", { url }),
});

export function openFeedbackSurvey(): void {
  void survey.open();
}

export function openFeedbackSurveyInBrowser(): void {
  void survey.openInBrowser();
}

export const getFeedbackSurveyUiPhase = (): FeedbackSurveyPhase => survey.phase();
export const subscribeFeedbackSurveyUi = (listener: () => void) => survey.subscribe(listener);
export const dismissFeedbackSurveyUi = () => survey.dismiss();

export function openWebsite(): void {
  invoke("open_url", { url: WEB_SITE }).catch((e: unknown) =>
    console.warn("[feedback] 打开官网失败", e),
  );
}
