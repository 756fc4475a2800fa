import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { MainBoot } from "./app/boot";
import { windowRole } from "./app/window-role";
import { settingsStore } from "./settings";
import { currentWindowLabel } from "./shell-api";

function Root() {
  switch (windowRole(location.search, currentWindowLabel)) {
    case "pet":
      // The mascot starts once its settings are in.
      void settingsStore.init();
      return null;
    case "update":
      return null;
    default:
      return <MainBoot />;
  }
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
