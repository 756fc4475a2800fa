// The page side of the exports: the real window's canvas, clipboard and files.
import { copyText } from "../../kit/layout/clipboard";
import { saveBytes, saveText } from "../../files";
import { dialog, invoke, isAssetUrl } from "../../shell-api";
import { joinPath } from "../../output/paths";
import type { ExportDeps, LongImageResult } from "./exports";
import { backgroundLevel, backgroundOf, canvasBytes, drawLongImage } from "./long-image";
import { drawDiagrams } from "./mermaid";
import { longImageToPdf } from "./pdf";
import type { Theme } from "./sheet";

export function saveCanvasImage(path: string, png: Uint8Array, quality: number): Promise<string> {
  return invoke<string>("save_canvas_image", { path, bytes: png, quality });
}

export function exportDeps(
  theme: Theme,
  render: (highlight: boolean) => string,
  status: (text: string) => void,
): ExportDeps {
  return {
    render,
    isAsset: isAssetUrl,
    copyText,
    saveText,
    saveBytes,
    saveCanvasImage,
    confirm: (text) => dialog.confirm(text, { title: "图文排版", kind: "warning" }),
    status,
    join: joinPath,
    drawLongImage: async (rendered): Promise<LongImageResult> => {
      const { canvas, brokenImages } = await drawLongImage(rendered, theme, (article) =>
        drawDiagrams(article, theme),
      );
      return {
        brokenImages,
        png: () => canvasBytes(canvas, "image/png"),
        jpeg: () => canvasBytes(canvas, "image/jpeg", 0.92),
        pdf: (maxPages) =>
          longImageToPdf(
            canvas,
            { css: backgroundOf(theme), level: backgroundLevel(theme) },
            maxPages,
            (page) => canvasBytes(page, "image/jpeg", 0.92),
          ),
      };
    },
  };
}
