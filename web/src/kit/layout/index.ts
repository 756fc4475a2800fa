export { copyText } from "./clipboard";
export {
  InspectorActionButton,
  type InspectorActionButtonProps,
  InspectorBlock,
  type InspectorBlockProps,
  InspectorField,
  type InspectorFieldProps,
  OutputLocationBlock,
  StatusSection,
  type StatusSectionProps,
  type StatusVariant,
} from "./InspectorBlocks";
export {
  INSPECTOR_DEFAULT_WIDTH,
  INSPECTOR_MAX_WIDTH,
  INSPECTOR_MIN_WIDTH,
  useInspectorOpen,
  useInspectorShortcut,
  useInspectorWidth,
} from "./inspector-state";
export { InspectorWorkspace, type InspectorWorkspaceProps } from "./InspectorWorkspace";
export { kindIcon } from "./kind-icons";
export {
  type TaskDoneAction,
  TaskDoneInspectorActions,
  type TaskDoneInspectorActionsProps,
} from "./TaskDoneInspectorActions";
export { TaskFailureSection, type TaskFailureSectionProps } from "./TaskFailureSection";
export { ToolPageHeader, type ToolPageHeaderProps } from "./ToolPageHeader";
export {
  revealOutput,
  TaskDoneLink,
  type TaskDoneLinkProps,
  TaskProgressLine,
  type TaskProgressLineProps,
  type TaskProgressOverrides,
  WorkspaceMainPane,
  type WorkspaceMainPaneProps,
} from "./WorkspaceMainPane";
