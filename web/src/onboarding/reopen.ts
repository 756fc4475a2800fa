// Asks the boot to show the welcome guide again.
import { createSignal } from "./signal";

const reopen = createSignal();

export const requestOnboardingReopen = reopen.emit;

export function bindOnboardingReopen(open: () => void): () => void {
  return reopen.subscribe(open);
}
