// Dated default names ("合并-202503070905.pdf") kept current while a page shows them.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";

import { DEFAULT_MERGE_NAME, DEFAULT_OCR_NAME } from "../settings/defaults";
import { expandTemplate, type DateFormat } from "./template";

export const DEFAULT_IMAGES_TO_PDF_NAME = "图片-{date}{time}.pdf";

export interface DatedNameSettings {
  mergeName: string;
  ocrName: string;
  dateFormat: DateFormat | string;
}

/** Where a dated name is shown: the PDF page's merge and images-to-PDF tabs, and recognition. */
export type DatedNameTab = "merge" | "img2pdf" | "ocr";

/** The dated name of a tab, or undefined for a tab that has none. */
export function datedOutputName(
  tab: string | undefined,
  s: DatedNameSettings,
  now?: Date,
): string | undefined {
  const template =
    tab === "merge"
      ? s.mergeName || DEFAULT_MERGE_NAME
      : tab === "img2pdf"
        ? DEFAULT_IMAGES_TO_PDF_NAME
        : tab === "ocr"
          ? s.ocrName || DEFAULT_OCR_NAME
          : undefined;
  return template === undefined
    ? undefined
    : expandTemplate(template, { dateFormat: s.dateFormat });
}

export interface OutputSettingsSource {
  get(): { output: DatedNameSettings };
  subscribe(listener: () => void): () => void;
}

/** Whether the user typed a name of their own; such a name is no longer replaced. */
export interface UserEditedFlag {
  markUserEdited(): void;
  clearUserEdited(): void;
  isUserEdited(): boolean;
}

/**
 * Sets the tab's dated name on mount, on a tab change and whenever the name settings or the
 * date format change. A name the user typed stays until the tab changes or the flag is cleared.
 */
export function useSyncDatedOutputNameWith(
  settings: OutputSettingsSource,
  tab: string | undefined,
  setName: (name: string) => void,
): UserEditedFlag {
  const output = useSyncExternalStore(settings.subscribe, () => settings.get().output);
  const { mergeName, ocrName, dateFormat } = output;
  const edited = useRef(false);
  const lastTab = useRef(tab);
  const set = useRef(setName);
  set.current = setName;

  useEffect(() => {
    if (lastTab.current !== tab) {
      lastTab.current = tab;
      edited.current = false;
    }
    if (edited.current) return;
    const name = datedOutputName(tab, { mergeName, ocrName, dateFormat });
    if (name !== undefined) set.current(name);
  }, [tab, mergeName, ocrName, dateFormat]);

  const markUserEdited = useCallback(() => {
    edited.current = true;
  }, []);
  const clearUserEdited = useCallback(() => {
    edited.current = false;
  }, []);
  const isUserEdited = useCallback(() => edited.current, []);
  return useMemo(
    () => ({ markUserEdited, clearUserEdited, isUserEdited }),
    [markUserEdited, clearUserEdited, isUserEdited],
  );
}
