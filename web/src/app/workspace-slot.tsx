// The workspace the boot shows once ready, and the delivery of files handed over from outside.
// Until the workspace module exists, a bare frame stands in and no files are delivered.
export function Workspace() {
  return <main className="qb-workspace" />;
}

export function startOutsideFileDelivery(): () => void {
  return () => {};
}
