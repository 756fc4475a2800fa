import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { windowRole } from "./app/window-role";
import { currentWindowLabel } from "./shell-api";

function Root() {
  switch (windowRole(location.search, currentWindowLabel)) {
    case "pet":
      return null;
    case "update":
      return null;
    default:
      return <div className="qb-boot">正在启动砚帆…</div>;
  }
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
