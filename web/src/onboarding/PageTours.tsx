// The tours bound to their pages and flags: each opens while its flag is unset.
import { useEffect, useState } from "react";

import { Tour } from "./Tour";
import { isTourDone, markTourDone, type TourName } from "./tour-flags";
import { HOME_TOUR, ROUTES_TOUR, type TourStep } from "./tours";

// The page lays out its blocks (and their data) first, so the targets can be found.
const OPEN_DELAY_MS = 600;

function PageTour({
  name,
  steps,
  active,
}: {
  name: TourName;
  steps: readonly TourStep[];
  active: boolean;
}) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => setOpen(!isTourDone(name)), OPEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, name]);
  const close = () => {
    markTourDone(name);
    setOpen(false);
  };
  return <Tour open={open && active} steps={steps} onClose={close} onFinish={close} />;
}

export const HomeTour = () => <PageTour name="home" steps={HOME_TOUR} active />;

/** On the workflows view, only while its 推荐 tab shows. */
export const RoutesTour = ({ active }: { active: boolean }) => (
  <PageTour name="routes" steps={ROUTES_TOUR} active={active} />
);
