import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { AppBootstrap } from "./app/AppBootstrap";
import { installContextMenuGuard } from "./app/guards";
import { PetRoot } from "./app/PetRoot";
import { windowRole } from "./app/window-role";
import { currentWindowLabel } from "./shell-api";
import "./styles/tokens.css";

const role = windowRole(location.search, currentWindowLabel);

// Before anything renders: a desktop window has no browser context menu outside text fields.
if (role === "main") installContextMenuGuard(document);

function Root() {
  switch (role) {
    case "pet":
      return <PetRoot />;
    case "update":
      // The update window's own page comes with the update flow.
      return null;
    default:
      return <AppBootstrap />;
  }
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
