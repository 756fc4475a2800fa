// "另存为我的航线": a copy of a built-in under the user's own name, subfolder and level.
import { useEffect, useRef, useState } from "react";

import { DialogFrame, SegmentedChoice } from "../kit/dialog";
import { COMPRESS_LEVELS } from "../tools/image/levels";
import type { LevelId, WorkflowDefinition } from "./definitions";
import type { SaveRouteInput } from "./user-routes";

const PDF_LEVELS: readonly { id: LevelId; label: string }[] = [
  { id: "standard", label: "标准" },
  { id: "strong", label: "较强" },
];

/** Which level the route keeps: the image one, the PDF one, or none. */
function levelKind(def: WorkflowDefinition): "image" | "pdf" | null {
  if (def.imageCompress) return "image";
  return def.toolId === "pdf-compress" ? "pdf" : null;
}

export function SaveRouteDialog({
  definition: def,
  onCancel,
  onSave,
}: {
  definition: WorkflowDefinition;
  onCancel: () => void;
  onSave: (input: SaveRouteInput) => void;
}) {
  const kind = levelKind(def);
  const [title, setTitle] = useState(`${def.title}（我的）`);
  const [subdir, setSubdir] = useState(def.preset.outputSubdir);
  const [level, setLevel] = useState<LevelId>(
    (kind === "pdf" ? def.pdfCompress?.defaultLevel : def.imageCompress?.defaultLevel) ??
      "standard",
  );
  const nameRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    nameRef.current?.focus();
    nameRef.current?.select();
  }, []);

  const save = () =>
    onSave({
      baseWorkflowId: def.id,
      title,
      outputSubdir: subdir,
      outputNameTemplate: "",
      toolOverrides:
        kind === "image"
          ? { imageCompressLevel: level }
          : kind === "pdf"
            ? { pdfCompressLevel: level }
            : {},
    });

  const levels = kind === "image" ? COMPRESS_LEVELS : PDF_LEVELS;
  return (
    <DialogFrame open title="另存为我的航线" onClose={onCancel} className="qb-route-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <p className="qb-route-dialog__text">
          步骤跟「{def.title}」一样；名字、输出夹{kind ? "和压缩档位" : ""}
          可以按你的习惯改，免登录、存在本机。
        </p>
        <label className="qb-route-dialog__field">
          名称
          <input ref={nameRef} value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label className="qb-route-dialog__field">
          输出子目录（相对默认输出夹）
          <input value={subdir} onChange={(e) => setSubdir(e.target.value)} />
        </label>
        {kind && (
          <div className="qb-route-dialog__field">
            {kind === "image" ? "默认压图档位" : "默认压 PDF 档位"}
            <SegmentedChoice<LevelId>
              ariaLabel={kind === "image" ? "默认压图档位" : "默认压 PDF 档位"}
              options={levels.map((l) => ({ value: l.id, label: l.label }))}
              value={level}
              onChange={setLevel}
            />
          </div>
        )}
        <div className="qb-route-dialog__buttons">
          <button type="button" className="qb-workflow-card__action" onClick={onCancel}>
            取消
          </button>
          <button type="submit" className="qb-workflow-primary">
            保存
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
