export type WindowRole = "pet" | "update" | "main";

// Decided once at load: the address wins over the label, anything unknown is the main window.
export function windowRole(search: string, label: string): WindowRole {
  const q = new URLSearchParams(search);
  if (q.get("pet") === "1" || label === "pet") return "pet";
  if (q.get("update") === "1" || label === "update") return "update";
  return "main";
}
