// The mascot window's root: nothing until this window's settings are in.
import { useEffect, useState } from "react";

import { PetApp } from "../mascot/PetApp";
import { settingsStore } from "../settings";

export function PetRoot() {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    settingsStore.init().then(
      () => live && setReady(true),
      (e: unknown) => console.error("[desktopPet] 读取设置失败", e),
    );
    return () => {
      live = false;
    };
  }, []);
  return ready ? (
    <div className="qb-pet-root" data-ready="true">
      <PetApp />
    </div>
  ) : null;
}
