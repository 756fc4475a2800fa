// Thumbnails of the listed images, to check them before recognition; a click enlarges one.
import { ImageOff, X } from "lucide-react";
import { useState } from "react";

import { formatSize, type FileItem } from "../../kit/uploader";
import { convertFileSrc } from "../../shell-api";

export interface OcrPreviewGridProps {
  files: readonly FileItem[];
  disabled: boolean;
  onOpen: (index: number) => void;
  onRemove: (id: string) => void;
}

export function OcrPreviewGrid({ files, disabled, onOpen, onRemove }: OcrPreviewGridProps) {
  if (files.length === 0) return <p className="qb-ocr-preview-empty">添加图片后，将在此显示预览</p>;
  return (
    <section className="qb-ocr-preview">
      <p className="qb-ocr-preview-head">共 {files.length} 张 · 点击缩略图放大核对</p>
      <ol className="qb-ocr-grid">
        {files.map((f, i) => (
          <li key={f.id} className="qb-ocr-card">
            <button
              type="button"
              className="qb-ocr-card-image"
              title="点击放大预览"
              aria-label={`点击放大预览 ${f.name}`}
              onClick={() => onOpen(i)}
            >
              <Thumb path={f.path} />
              <span className="qb-ocr-card-number">{i + 1}</span>
            </button>
            <div className="qb-ocr-card-meta">
              <span className="qb-ocr-card-name" title={f.path}>
                {f.name}
              </span>
              <span className="qb-ocr-card-size">{formatSize(f.size)}</span>
            </div>
            <button
              type="button"
              className="qb-ocr-card-remove"
              aria-label={`移除 ${f.name}`}
              title={`移除 ${f.name}`}
              disabled={disabled}
              onClick={() => onRemove(f.id)}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ol>
    </section>
  );
}

function Thumb({ path }: { path: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <ImageOff size={22} aria-hidden="true" />;
  return (
    <img
      src={convertFileSrc(path)}
      alt=""
      loading="lazy"
      decoding="async"
      onError={() => setFailed(true)}
    />
  );
}
