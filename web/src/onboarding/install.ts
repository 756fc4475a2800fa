// The welcome guide shown by the boot, and its re-open hook.
import { createElement } from "react";

import { type BootSeams, defaultSeams } from "../app/seams";
import { bindOnboardingReopen } from "./reopen";
import { WelcomeGuide } from "./WelcomeGuide";

export function installOnboardingSeams(seams: BootSeams = defaultSeams): void {
  seams.renderOnboarding = ({ onFinish }) => createElement(WelcomeGuide, { onFinish });
  seams.bindOnboardingReopen = bindOnboardingReopen;
}
