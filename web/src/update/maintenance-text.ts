// The texts of the diagnostics, the runtime check and the last check time.

export interface DiagnosticInfo {
  appVersion: string;
  platform: string;
  osLabel: string;
  ocrModel: string;
  libreoffice: string;
  vcRuntime: string;
}

export const diagnosticText = (d: DiagnosticInfo): string =>
  [
    `Quillbox ${d.appVersion}`,
    "",
    `Platform: ${d.platform}`,
    "",
    d.osLabel,
    "",
    `OCR Model: ${d.ocrModel}`,
    "",
    `LibreOffice: ${d.libreoffice}`,
    "",
    `VC Runtime: ${d.vcRuntime}`,
  ].join("\n");

export interface RuntimeRepairReport {
  ocrModel: string;
  vcRuntime: string;
  libreoffice: string;
  messages: string[];
  allOk: boolean;
}

export function environmentText(r: RuntimeRepairReport): string {
  const lines = [
    `OCR Model: ${r.ocrModel}`,
    `LibreOffice: ${r.libreoffice}`,
    `VC Runtime: ${r.vcRuntime}`,
  ];
  const messages = Array.isArray(r.messages) ? r.messages : [];
  return (messages.length > 0 ? [...lines, "", ...messages] : lines).join("\n");
}

const CHECK_TIME = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

/** When the last check ended, as the settings show it. */
export function lastCheckedLabel(iso: string): string {
  const t = iso === "" ? NaN : Date.parse(iso);
  return Number.isFinite(t) ? CHECK_TIME.format(new Date(t)) : "尚未检查";
}
