import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { AppBootstrap } from "./app/AppBootstrap";
import { installContextMenuGuard } from "./app/guards";
import { PetRoot } from "./app/PetRoot";
import { windowRole } from "./app/window-role";
import { currentWindowLabel } from "./shell-api";
import { installUpdateSeams } from "./update/install";
import { UpdateWindowView } from "./update/UpdateWindowView";
import { requestCheckForUpdates } from "./workspace/navigation";
import "./styles/tokens.css";

const role = windowRole(location.search, currentWindowLabel);

// Before anything renders: a desktop window has no browser context menu outside text fields, and
// the boot finds the update hooks in place.
if (role === "main") {
  installContextMenuGuard(document);
  installUpdateSeams();
  // Scripted checks ask for an update check the way the menu and the tray do.
  const qb = (globalThis as { __qb?: Record<string, unknown> }).__qb;
  if (qb) qb.requestCheckForUpdates = requestCheckForUpdates;
}

function Root() {
  switch (role) {
    case "pet":
      return <PetRoot />;
    case "update":
      return <UpdateWindowView />;
    default:
      return <AppBootstrap />;
  }
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
